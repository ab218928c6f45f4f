/*
 * Keeps a fixed table pairing each display model number with its name and a factory that builds a
 * new instance of that model. ModelTable hands out the whole table, and FindModel looks up one
 * entry by its number.
 */
#include "playcore/ModelTable.h"

#include "playcore/CSphere.h"
#include "playcore/Divide.h"
#include "playcore/RawNormal.h"
#include "playcore/RawPlain.h"
#include "playcore/WideScreen.h"

namespace quillar {

namespace {

template <typename T>
ModelPtr Make() {
    return std::make_unique<T>();
}

const ModelEntry kModels[] = {
    {kModelDivide, "Divide", &Make<Divide>},
    {kModelRawNormal, "RawNormal", &Make<RawNormal>},
    {kModelSphere, "CSphere", &Make<CSphere>},
    {kModelWideScreen, "WideScreen", &Make<WideScreen>},
    {kModelRawPlain, "RawPlain", &Make<RawPlain>},
};

}  // namespace

std::span<const ModelEntry> ModelTable() { return kModels; }

// Scans the five entries in table order and returns the first whose number matches; a number with
// no entry gives null.
const ModelEntry* FindModel(int number) {
    for (const auto& e : kModels)
        if (e.number == number) return &e;
    return nullptr;
}

}  // namespace quillar
