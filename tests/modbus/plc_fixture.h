#pragma once

// The PLC of the Modbus line's tests: the project's own pymodbus server (app/modbus_plc.py)
// on a free loopback port, steered through its standard input; and mbpoll, Debian's
// Modbus client, as the outside client that reads and writes its registers.

#include <sys/types.h>

#include <bobbin/sim/temp_folder.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace modbustest {

// Polls `done` until it holds or `timeout` passes.
bool eventually(
    const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
std::string readFile(const std::filesystem::path& file);

class Plc {
public:
    // Listens on `port`, or on a free one when 0; answers `units`.
    explicit Plc(uint16_t port = 0, const std::string& units = "1");
    ~Plc();

    Plc(const Plc&) = delete;
    Plc& operator=(const Plc&) = delete;

    uint16_t port() const { return m_port; }
    // A line of app/modbus_plc.py's commands (exception CODE, garble, normal, set ...),
    // once it has taken it.
    void command(const std::string& line);
    // The writes it took, in the order they came: "holding ADDRESS COUNT" each.
    std::vector<std::string> writes() const;
    void stop();

private:
    std::string output() const;

    sim::TempFolder m_folder;
    pid_t m_pid { -1 };
    int m_input { -1 };
    uint16_t m_port { 0 };
    int m_commands { 0 };
};

// mbpoll on 127.0.0.1:PORT: its options (-a, -r, -t, -c, -B, ...) and values; what it
// printed. With no values it reads once.
std::string mbpoll(uint16_t port, const std::vector<std::string>& arguments);
// The values of what mbpoll read, "[ADDRESS]: VALUE" each, as VALUE.
std::vector<std::string> mbpollRead(uint16_t port, const std::vector<std::string>& arguments);

}
