// The command table of quillar-cli: names, usage lines, help texts and options.
#include "cli/Commands.h"

namespace quillar::cli {

// Builds the table once, on the first call, as a function-local static, and returns it by
// reference. Each entry holds the name, usage line, summary, help text, options, two operand
// counts and the handler. The counts match the usage lines: scan has 1 and 1 for SOURCE, csv 2 and
// 2 for SOURCE OUTDIR, convert 1 and 2 for SOURCE [RECORDING]. Join, save and delete take -1 as
// the upper count, since RECORDING... has no limit.
const std::vector<Command>& Commands() {
    // Each option gives its name, whether it takes a value, and its short letter: output with 'o'
    // matches "-o, --output". Mask carries a further true, and its help calls it repeatable. The
    // gpx, kml and geojson entries all share RunRoute. Join declares --mask, --no-sound and
    // --flip, which RunJoin rejects without --upload. The join help promises the rules Prepare
    // enforces: consecutive rows of 'scan --all', and a default camera of both when a rear movie
    // exists.
    static const std::vector<Command> commands = {
        {"scan",
         "scan [--json] [--all | --folder F] [--triggers LIST] SOURCE",
         "List the recordings of a card, folder or movie file as the viewer shows them.",
         "SOURCE is a card (a folder holding the product marker file, or a removable volume),\n"
         "another folder, or one movie file. Without --all the recordings of the first folder of\n"
         "the tree are listed, as the viewer selects it.\n\n"
         "Movie files of the listed folder (with --all: of the whole source) that the listing\n"
         "leaves out are named with why (the telemetry end marker is missing, not an MP4 movie,\n"
         "a name the recorder does not write): after the recordings a line \"Skipped: N movie\n"
         "files not listed\" and one line \"PATH: why\" each; in JSON the array \"skipped\" of\n"
         "{\"path\", \"reason\"}, empty when none is left out.\n\n"
         "  --json              write JSON instead of text\n"
         "  --all               every recording of the source (the rows that join, save and\n"
         "                      delete number recordings by)\n"
         "  --folder F          the recordings of folder F (a folder name of the tree or a path)\n"
         "  --triggers LIST     only these triggers: letters A G M P S O R or the words\n"
         "                      continuous, impact, manual, parking, parking-impact,\n"
         "                      speed-camera, radar (\"AGM\", \"impact,manual\")\n",
         {{"json", false}, {"all", false}, {"folder", true}, {"triggers", true}},
         1,
         1,
         RunScan},
        {"info",
         "info [--json] [--boxes] MOVIE",
         "Show what the reader measures in one movie: tracks, frames, frame rate, picture size,\n"
         "duration and the telemetry header.",
         "  --json              write JSON instead of text\n"
         "  --boxes             also the box tree (type, offset and size of every box)\n",
         {{"json", false}, {"boxes", false}},
         1,
         1,
         RunInfo},
        {"telemetry",
         "telemetry [--json | --csv] MOVIE",
         "Write the telemetry of one movie: one row per record with time, position, fix, speed,\n"
         "accelerations, event codes and frame index.",
         "  --csv               CSV with a header line (the default)\n"
         "  --json              JSON with the points, the samples and the events found\n",
         {{"json", false}, {"csv", false}},
         1,
         1,
         RunTelemetry},
        {"csv",
         "csv [--encoding utf-8|cp932] [--yes] SOURCE OUTDIR",
         "Write the CSV list of every recording of the source into OUTDIR.",
         "The file is named Dv_YYYYMMDD_HHMMSS.csv after the first recording's start time; its\n"
         "path is printed on standard output.\n\n"
         "  --encoding utf-8    UTF-8 with a byte-order mark (the default)\n"
         "  --encoding cp932    Shift-JIS for older spreadsheet programs\n"
         "  --yes               overwrite a file of the same name without asking\n",
         {{"encoding", true}, {"yes", false, 'y'}},
         2,
         2,
         RunCsv,
         true},
        {"gpx",
         "gpx [--utc-offset +HH:MM] [--yes] SOURCE|MOVIE OUT.gpx",
         "Write the route as GPX 1.1: one track per recording, a segment per stretch with a\n"
         "position fix, the events as waypoints.",
         "OUT may be - for standard output. Speeds are in km/h (extension element speed).\n\n"
         "  --utc-offset +HH:MM the zone of the recorder's clock; times are then written in UTC.\n"
         "                      Without it they are the recorder's local clock, without a zone\n"
         "  --yes               overwrite OUT without asking\n",
         {{"utc-offset", true}, {"yes", false, 'y'}},
         2,
         2,
         RunRoute,
         true},
        {"kml",
         "kml [--utc-offset +HH:MM] [--yes] SOURCE|MOVIE OUT.kml",
         "Write the route as KML 2.2: a folder per recording, a timed track per stretch with a\n"
         "position fix, the events as placemarks.",
         "OUT may be - for standard output.\n\n"
         "  --utc-offset +HH:MM the zone of the recorder's clock; times are then written in UTC\n"
         "  --yes               overwrite OUT without asking\n",
         {{"utc-offset", true}, {"yes", false, 'y'}},
         2,
         2,
         RunRoute,
         true},
        {"geojson",
         "geojson [--utc-offset +HH:MM] [--yes] SOURCE|MOVIE OUT.geojson",
         "Write the route as GeoJSON: a MultiLineString feature per recording with its times and\n"
         "speeds, and a Point feature per event.",
         "OUT may be - for standard output.\n\n"
         "  --utc-offset +HH:MM the zone of the recorder's clock; times are then written in UTC\n"
         "  --yes               overwrite OUT without asking\n",
         {{"utc-offset", true}, {"yes", false, 'y'}},
         2,
         2,
         RunRoute,
         true},
        {"join",
         "join [--camera front|rear|both] [--upload [--mask L,T,R,B]...] [--yes] -o OUTDIR SOURCE "
         "RECORDING...",
         "Join consecutive recordings into one front movie and one rear movie, without\n"
         "re-encoding.",
         "RECORDING is a row number of 'scan --all', a display name, FOLDER/NAME, or a movie's\n"
         "file name or path; the recordings must follow one another in that list. The outputs are\n"
         "named JMnn_ (front), JRnn_ (rear) or JBnn_ (both) with the first recording's name, nn\n"
         "counting the recorder parts; their paths are printed on standard output.\n\n"
         "  -o, --output OUTDIR the folder the joined movies go into (must exist)\n"
         "  --camera CAMERA     front, rear or both (default: both when a recording has a rear\n"
         "                      movie, else front)\n"
         "  --yes               overwrite joined files of the same names without asking\n"
         "  --upload            also convert the joined front movie for upload (YMnn_ name); a\n"
         "                      single recording is then enough\n"
         "  --mask L,T,R,B      with --upload: a rectangle of the 1920x960 panorama to pixelate\n"
         "  --no-sound          with --upload: leave the sound out\n"
         "  --flip              with --upload: the picture is upside down\n",
         {{"output", true, 'o'},
          {"camera", true},
          {"yes", false, 'y'},
          {"upload", false},
          {"mask", true, 0, true},
          {"no-sound", false},
          {"flip", false}},
         2,
         -1,
         RunJoin,
         true},
        {"save",
         "save [--camera front|rear|both] [--yes] -o OUTDIR SOURCE RECORDING...",
         "Copy recordings into a folder, splitting combined movies into a front and a rear file.",
         "RECORDING as for join, in any order. Ordinary recordings keep their names; a combined\n"
         "movie 001_123456_G.MP4 gives 001_123456G_M.MP4 and 001_123456G_R.MP4. The files written\n"
         "are printed on standard output.\n\n"
         "  -o, --output OUTDIR the folder to save into (must exist)\n"
         "  --camera CAMERA     front, rear or both (default: both when a recording has a rear\n"
         "                      movie, else front)\n"
         "  --yes               overwrite files of the same names without asking\n",
         {{"output", true, 'o'}, {"camera", true}, {"yes", false, 'y'}},
         2,
         -1,
         RunSave,
         true},
        {"convert",
         "convert [--mask L,T,R,B]... [--no-sound] [--flip] [--yes] -o OUTDIR SOURCE [RECORDING]",
         "Convert a recording's front movie into an ordinary panorama movie for upload.",
         "RECORDING as for join; it may be left out when SOURCE is a movie file. The output is\n"
         "named YM01_ with the front movie's name; its path is printed on standard output.\n\n"
         "  -o, --output OUTDIR the folder the converted movie goes into (must exist)\n"
         "  --mask L,T,R,B      a rectangle of the 1920x960 panorama to pixelate (repeatable)\n"
         "  --no-sound          leave the sound out (silence)\n"
         "  --flip              the picture is upside down (the viewer's flip)\n"
         "  --yes               overwrite a converted file of the same name without asking\n",
         {{"output", true, 'o'},
          {"mask", true, 0, true},
          {"no-sound", false},
          {"flip", false},
          {"yes", false, 'y'}},
         1,
         2,
         RunConvert,
         true},
        {"still",
         "still [--frame N] [--model MODEL] [--size WxH] [--rear] [--quality Q] [--yes] MOVIE "
         "OUT.jpg",
         "Write one picture of a movie, drawn through a display model, as a JPEG file.",
         "  --frame N           the picture number, from 0 (default 0)\n"
         "  --model MODEL       split, square (default), sphere, panorama or flat\n"
         "  --size WxH          picture size (default: the model's capture size)\n"
         "  --rear              the rear picture of a combined movie\n"
         "  --quality Q         JPEG quality 1-100 (default 90)\n"
         "  --yes               overwrite OUT without asking\n",
         {{"frame", true},
          {"model", true},
          {"size", true},
          {"rear", false},
          {"quality", true},
          {"yes", false, 'y'}},
         2,
         2,
         RunStill},
        {"delete",
         "delete [--yes] SOURCE RECORDING...",
         "Move recordings into the card's \"Delete Folder\" (on a recorder card) or into the "
         "trash.",
         "RECORDING is a row number of 'scan --all', a display name, FOLDER/NAME, or a movie's\n"
         "file name or path. The recordings removed are printed on standard output.\n\n"
         "  --yes               do not ask (needed when standard input is not a terminal)\n",
         {{"yes", false, 'y'}},
         2,
         -1,
         RunDelete,
         true},
    };
    // The reference stays valid after return because the vector is static.
    return commands;
}

}  // namespace quillar::cli
