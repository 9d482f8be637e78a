#include <bobbin/sim/world.h>

#include <bobbin/host/hmi_variables.h>
#include <bobbin/host/panel_widths.h>
#include <bobbin/host/runtime_error.h>
#include <bobbin/host/value.h>

#include <optional>

namespace sim {

World::World(const std::filesystem::path& projectDir)
    : m_screenHost(m_log, projectDir)
{
    // The widths the screen lays itself out for other than its design width, read as the
    // screen reads them; the design width's files are the project's own.
    m_screenHost.resolveForWidth([this]() -> std::optional<int> {
        auto value = m_variables.value(host::hmi_variables::kResolution);
        if (!value)
            return std::nullopt;
        try {
            auto width = host::toInteger(*value);
            if (host::isPanelWidth(width) && width < host::kPanelWidths.back())
                return width;
        } catch (const host::RuntimeError&) {
        }
        return std::nullopt;
    });
}

void World::forgetOldRecords(std::size_t keep)
{
    m_screenHost.forgetOldSelections(keep);
    m_platform.forgetOldRecords(keep);
}

}
