#pragma once
// The value-state counter of a stored value with history (the +999/+1 rule), shared by the
// grids and the editors: every stored row of the value adds 999 when current and 1 when marked
// deleted, so 0 is none, 1 to 998 former values only, 999 a current value and above 999 a
// current value with history.

namespace ValueState {

constexpr int Current = 999;

inline bool HasCurrent(int state) { return state >= Current; }
inline bool HasHistory(int state) { return state > Current; }
inline bool FormerOnly(int state) { return state > 0 && state < Current; }
// After a value was stored over the cell: the current value, if any, becomes history and the
// new one is current.
inline int AfterStore(int state) { return HasCurrent(state) ? state + 1 : state + Current; }
// After the current value was cleared: it becomes history, and no value is current.
inline int AfterClear(int state) { return HasCurrent(state) ? state - Current + 1 : state; }

}  // namespace ValueState
