#pragma once
// The table of display models: number, name and factory of each.
#include <span>

#include "playcore/ModelBase.h"

namespace quillar {

struct ModelEntry {
    int number;
    const char* name;
    ModelPtr (*create)();
};

// Models 1..5 in number order.
std::span<const ModelEntry> ModelTable();
// Null for an unknown number.
const ModelEntry* FindModel(int number);

}  // namespace quillar
