#pragma once
// The viewer's own start-up state: the product family it serves and the UI text row. The product
// selection settles the family once at start-up (it never changes during a run) and the windows
// read it here; everything below the windows (names, movies, telemetry, jobs) takes the family
// as a value handed down with the source. Only the viewer's windows and its start-up code may
// include this file. Any thread may read; writes happen during start-up (or in tests).
#include "mp4/Family.h"

namespace quillar {

// 1 = KV20 family (main and rear camera, combined files possible), 0 = KV21 family.
constexpr int kProductKV21 = 0;
constexpr int kProductKV20 = 1;

int ProductModel();
void SetProductModel(int model);
inline bool IsKV20() { return ProductModel() == kProductKV20; }
// The same as a family value, to hand down to the core.
inline Family ProductFamily() { return IsKV20() ? Family::KV20 : Family::KV21; }

// Row of the UI string table used for every text (0 Japanese, 1 English).
int UiRowIndex();
void SetUiRowIndex(int row);

}  // namespace quillar
