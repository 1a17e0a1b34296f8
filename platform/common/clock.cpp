// The clock of the time-outs: steady on both systems, so neither midnight nor
// a clock set back changes an elapsed time. (On Windows it reads the
// performance counter, fine enough for half-second polls.)
#include <chrono>

#include "platform.h"

double clock_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
