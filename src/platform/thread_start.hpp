#pragma once

#include <thread>
#include <utility>

namespace calvedo {

// Readies the calling thread for a fatal fault. A stack overflow leaves no room on the thread's own stack
// for the handler that writes the panic marker, so the handler gets room of its own: an alternate signal
// stack (Linux) or a reserve that Windows keeps back for the exception filter. Lasts until the thread ends;
// calling it again changes nothing.
void prepare_thread_for_faults();

// A thread whose body runs prepared for faults. Every thread the program starts begins here, so that a fatal
// fault on any of them still leaves the marker.
template <class Body>
std::thread start_thread(Body body) {
    return std::thread([body = std::move(body)]() mutable {
        prepare_thread_for_faults();
        body();
    });
}

}  // namespace calvedo
