#pragma once
// Process-wide state settled at start-up and read everywhere: the product family and the
// operating mode. The file-name grammar, the MP4 reader and the telemetry decoder read the
// product model flag at every call, so a test or the command-line program can switch families
// between calls. Any thread may read; writes happen during start-up (or in tests).

namespace quillar {

// 1 = KV20 family (main and rear camera, combined files possible), 0 = KV21 family.
constexpr int kProductKV21 = 0;
constexpr int kProductKV20 = 1;

int ProductModel();
void SetProductModel(int model);
inline bool IsKV20() { return ProductModel() == kProductKV20; }

// 0 full, 1 single, 2 light.
int OperatingMode();
void SetOperatingMode(int mode);

// 1 when the open recording holds both pictures in one file.
int CombinedFileFlag();
void SetCombinedFileFlag(int flag);

// Row of the UI string table used for every text (0 Japanese, 1 English).
int UiRowIndex();
void SetUiRowIndex(int row);

}  // namespace quillar
