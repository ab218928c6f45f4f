#pragma once
// The run functions of the quillar-cli commands (one file each).
#include "cli/Cli.h"

namespace quillar::cli {

int RunScan(Context& ctx);
int RunInfo(Context& ctx);
int RunTelemetry(Context& ctx);
int RunCsv(Context& ctx);
int RunRoute(Context& ctx);  // gpx, kml, geojson
int RunDelete(Context& ctx);
int RunJoin(Context& ctx);
int RunSave(Context& ctx);
int RunConvert(Context& ctx);
int RunStill(Context& ctx);

}  // namespace quillar::cli
