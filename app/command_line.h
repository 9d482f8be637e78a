#pragma once

// The command lines of bobbin-sim, bobbin-panel and bobbin-line, read in one place: CLI11
// is header-only and slow to compile, so only command_line.cpp includes it. Each program
// fills its options with the defaults it knows and hands them over; what the command line
// gives replaces them.

#include <optional>
#include <string>
#include <vector>

namespace app {

// The exit status of a command line the program cannot run with.
inline constexpr int kUsageError = 2;

// The broker options that bobbin-panel and bobbin-line share, as given (broker_options.h
// makes a connection of them).
struct BrokerSettings {
    std::string broker;
    std::string prefix { "bobbin" };
    std::string caFile;
    std::string user;
    std::string passwordFile;
};

struct SimOptions {
    std::string project;
    bool quiet { false };
    std::string locale;
    std::vector<std::string> files;
};

// The users file, and a person to add to it or remove from it.
struct UserCommand {
    std::string file;
    std::string add;
    std::string role;
    std::string remove;
};

// An option the command line gave: its long name (--project) and its values, none for a flag.
struct GivenOption {
    std::string name;
    std::vector<std::string> values;
};

struct PanelOptions {
    std::string project;
    std::string listen { "127.0.0.1:8080" };
    std::string scenarioFile;
    std::string web;
    std::string locale;
    BrokerSettings line;
    // Empty: HOST-PORT, once the port is known.
    std::string panelId;
    std::string stateDir;
    bool benchDrivesLine { false };
    // GROUP/EDGE_NODE[/DEVICE]: the line speaks Sparkplug B; empty: the plain contract.
    std::string sparkplug;
    // tcp://HOST:PORT and the register map: the line is a Modbus TCP server; empty: none.
    std::string modbus;
    std::string modbusMap;
    std::string recordFile;
    UserCommand users;
    std::string tlsCertificate;
    std::string tlsKey;
    std::string sessionIdle { "8h" };
    bool insecureHttp { false };
    std::string auditFile;
    // The alarm and event journal (journal.db in the state folder): kept DAYS, at most MB,
    // and the line variables sampled besides the curve value.
    std::optional<int> journalKeepDays;
    std::optional<int> journalMaxMb;
    std::vector<std::string> trend;
    bool noJournal { false };
    // postgresql://…: the plant's server the journal is copied to.
    std::string journalServer;
    // The options as the command line gave them.
    std::vector<GivenOption> given;
};

struct LineOptions {
    BrokerSettings line;
    double interval { 3 };
    // GROUP/EDGE_NODE: the line is a Sparkplug B edge node; empty: the plain contract.
    std::string sparkplug;
};

// Reads the program's command line into `options`. Nothing when the program goes on;
// otherwise the status it ends with at once, having printed its help or version (0) or
// what was wrong with the command line (kUsageError).
std::optional<int> readCommandLine(int argc, char** argv, SimOptions& options);
std::optional<int> readCommandLine(int argc, char** argv, PanelOptions& options);
std::optional<int> readCommandLine(int argc, char** argv, LineOptions& options);

}
