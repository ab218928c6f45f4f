/*
 * Sorts an argument vector into flags, option values and operands by checking each argument
 * against the option specs. A lone "-" and any word not starting with a dash are operands, and
 * after "--" every argument is one. Long options match by exact name. Short ones match only as a
 * two-character "-x", so a bundle like "-ab" is reported as unknown. A value comes from "=..." or
 * from the next argument, and a non-repeatable value option may appear only once.
 */
#include "cli/Args.h"

namespace quillar::cli {

std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
    const auto it = values.find(name);
    // An empty list counts as absent. With repeats, the last value given wins.
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
               ParsedArgs& out, std::string& error) {
    auto findLong = [&](const std::string& name) -> const OptionSpec* {
        for (const auto& s : specs)
            if (s.name == name) return &s;
        return nullptr;
    };
    auto findShort = [&](char c) -> const OptionSpec* {
        // Specs without a short letter hold 0, and this test keeps an argument whose second byte
        // is NUL from matching them.
        for (const auto& s : specs)
            if (s.shortName != 0 && s.shortName == c) return &s;
        return nullptr;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* optSpec = nullptr;
        std::optional<std::string> inlineValue;
        std::string shown = a;
        // "--name=value" splits at the first '=', so a value may itself contain '='; messages then
        // show only "--name".
        if (a.rfind("--", 0) == 0) {
            std::string name = a.substr(2);
            const auto eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
                shown = "--" + name;
            }
            optSpec = findLong(name);
        } else if (a.size() == 2) {
            optSpec = findShort(a[1]);
        }
        if (!optSpec) {
            error = "unknown option '" + shown + "'";
            return false;
        }
        // A flag given twice is simply kept once in the set; only "--flag=value" is refused.
        if (!optSpec->takesValue) {
            if (inlineValue) {
                error = "option '--" + optSpec->name + "' takes no value";
                return false;
            }
            out.flags.insert(optSpec->name);
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken even when it starts with a dash: "--family --quiet" gives
            // family the value "--quiet".
            value = args[++i];
        } else {
            error = "option '" + shown + "' needs a value";
            return false;
        }
        // operator[] creates the list on first use. A second value of a non-repeatable option is
        // refused, not put in place of the first.
        auto& list = out.values[optSpec->name];
        if (!list.empty() && !optSpec->repeatable) {
            error = "option '--" + optSpec->name + "' given more than once";
            return false;
        }
        list.push_back(value);
    }
    return true;
}

}  // namespace quillar::cli
