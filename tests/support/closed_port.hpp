#pragma once

namespace calvedo::testing {

// A port on 127.0.0.1 where nothing listens: bound once by the system's choice, then let go.
int closed_port();

}  // namespace calvedo::testing
