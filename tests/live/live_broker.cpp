// live_broker start|stop FOLDER: starts or stops a broker of the tests' own (see
// broker_control.h). `start` prints the two ports, open and login.

#include "broker_control.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::string(argv[1]) != "start" && std::string(argv[1]) != "stop")) {
        std::cerr << "usage: live_broker start|stop FOLDER\n";
        return 2;
    }
    try {
        if (std::string(argv[1]) == "stop") {
            broker::stop(argv[2]);
            return 0;
        }
        auto ports = broker::start(argv[2]);
        std::cout << ports.open << ' ' << ports.login << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "live_broker: " << error.what() << '\n';
        return 1;
    }
}
