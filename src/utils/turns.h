#pragma once
// Waiting for a later turn of the event loop, for the program's own coroutines: the next
// turn (`next()`) or one `delay` away (`after()`). Unlike a bare timer wait, it is answered
// when the program ends before the timer fires: the result is then false and the caller
// returns without going on (the loop that would have run it is gone).
#include <QCoro/QCoroTask>
#include <chrono>

namespace turns {

QCoro::Task<bool> after(std::chrono::milliseconds delay);
inline QCoro::Task<bool> next() { return after(std::chrono::milliseconds(0)); }

} // namespace turns
