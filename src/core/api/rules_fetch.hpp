#pragma once

namespace calvedo {

struct App;

// Downloads the service's rules document and, when it is valid and every download address in it passes the
// guard, puts it in force in place of the current rules. Logs "rules_fetch" with its result either way; a
// failed fetch leaves the rules in force as they were. True when the fetched rules are in force.
bool fetch_rules(App& app);

}  // namespace calvedo
