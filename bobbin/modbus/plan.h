#pragma once

// The reads of one poll cycle: the fields of one table of one unit whose addresses touch
// or overlap are read in one request, as long as it stays within the protocol's bound
// (kMaxRegistersRead registers, kMaxBitsRead bits). Addresses between two fields are never
// read, as a server may have nothing there.

#include <bobbin/modbus/map.h>

#include <cstddef>
#include <span>
#include <vector>

namespace modbus {

struct Request {
    int unit { 1 };
    Table table { Table::Holding };
    uint16_t address { 0 };
    int count { 0 };

    std::string where() const;
};

struct Plan {
    struct Place {
        std::size_t request { 0 };
        int offset { 0 };
    };
    std::vector<Request> requests;
    // Where each field's words lie, by the fields' order.
    std::vector<Place> places;
};

Plan planReads(std::span<const Field> fields);

}
