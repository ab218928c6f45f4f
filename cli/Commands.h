#pragma once
// The run functions of the quillar-cli commands (one file each).
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "playcore/Masks.h"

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

// The --mask options of convert and join --upload (LEFT,TOP,RIGHT,BOTTOM in the panorama).
bool ParseMaskOptions(const Context& ctx, std::vector<MaskArea>& masks, std::string& error);

}  // namespace quillar::cli
