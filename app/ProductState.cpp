#include "app/ProductState.h"

#include <atomic>

namespace quillar {
namespace {
std::atomic<int> g_productModel{kProductKV21};
std::atomic<int> g_operatingMode{0};
std::atomic<int> g_combinedFile{0};
std::atomic<int> g_uiRow{0};
}  // namespace

int ProductModel() { return g_productModel.load(std::memory_order_relaxed); }
void SetProductModel(int model) { g_productModel.store(model, std::memory_order_relaxed); }
int OperatingMode() { return g_operatingMode.load(std::memory_order_relaxed); }
void SetOperatingMode(int mode) { g_operatingMode.store(mode, std::memory_order_relaxed); }
int CombinedFileFlag() { return g_combinedFile.load(std::memory_order_relaxed); }
void SetCombinedFileFlag(int flag) { g_combinedFile.store(flag, std::memory_order_relaxed); }
int UiRowIndex() { return g_uiRow.load(std::memory_order_relaxed); }
void SetUiRowIndex(int row) { g_uiRow.store(row, std::memory_order_relaxed); }

}  // namespace quillar
