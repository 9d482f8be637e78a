#pragma once

// The state of the panel as the page draws it and the test bench lists it: one JSON
// object, rebuilt after every event and tick and pushed only when it changed. Each section
// has its own function; the pictures the footer names are looked up in the project folder
// once, until a file there changes.

#include <bobbin/panel/language_table.h>
#include <bobbin/panel/line_link.h>
#include <bobbin/panel/recording.h>
#include <bobbin/panel/variable_names.h>

#include <bobbin/session/session.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace panel {

// What the state shows beside the session.
struct StateInputs {
    uint64_t ticks { 0 };
    const VariableNames& variables;
    const LineLink* line { nullptr };
    const RecordCounts& forgotten;
};

class StateView final : public session::Observer {
public:
    StateView(std::filesystem::path projectDir, LanguageTable texts);

    nlohmann::json state(session::Session& session, const StateInputs& inputs);

    // A file written or removed may be a picture the footer names.
    void applied(const session::Applied& applied, session::Session& session) override;
    // A new session.
    void restart() { m_namedPictures.clear(); }

private:
    // Twips per pixel.
    struct Scale {
        float x { 15 };
        float y { 15 };
    };

    nlohmann::json panel(
        shell::Shell::Instance& shown, int16_t resolution, Scale scale, session::Session& session);
    nlohmann::json surface(shell::Shell::Instance& shown, Scale scale) const;
    nlohmann::json header(shell::Shell::Instance& shown, Scale scale) const;
    nlohmann::json heading(shell::Shell::Instance& shown, Scale scale) const;
    nlohmann::json curve(shell::Shell::Instance& shown, Scale scale) const;
    nlohmann::json footer(shell::Shell::Instance& shown, Scale scale, session::Session& session);
    nlohmann::json alarmInfo(shell::Shell::Instance& shown) const;
    nlohmann::json screenFields(shell::Shell::Instance& shown) const;
    nlohmann::json bench(session::Session& session, const StateInputs& inputs) const;
    nlohmann::json records(session::Session& session, const RecordCounts& forgotten) const;

    nlohmann::json pictureUrl(const host::PictureRef& picture) const;
    const nlohmann::json& namedPictureUrl(const std::string& name, session::Session& session);

    std::filesystem::path m_projectDir;
    LanguageTable m_texts;
    std::map<std::string, nlohmann::json, std::less<>> m_namedPictures;
};

}
