/*
 * Keeps the product model and the UI row in two process-wide atomics. Relaxed loads and stores
 * keep each value whole, with no ordering against other data.
 */
#include "app/ProductState.h"

#include <atomic>

namespace quillar {
namespace {
std::atomic<int> g_productModel{kProductKV21};
std::atomic<int> g_uiRow{0};
}  // namespace

int ProductModel() { return g_productModel.load(std::memory_order_relaxed); }
void SetProductModel(int model) { g_productModel.store(model, std::memory_order_relaxed); }
int UiRowIndex() { return g_uiRow.load(std::memory_order_relaxed); }
void SetUiRowIndex(int row) { g_uiRow.store(row, std::memory_order_relaxed); }

}  // namespace quillar
