/*
 * Sets up the screen host with the log and project folder, and trims old records in it and the
 * platform to one limit.
 */
#include "sim/world.h"

namespace sim {

World::World(const std::filesystem::path& projectDir)
    : m_screenHost(m_log, projectDir)
{
}

void World::forgetOldRecords(std::size_t keep)
{
    m_screenHost.forgetOldSelections(keep);
    m_platform.forgetOldRecords(keep);
}

}
