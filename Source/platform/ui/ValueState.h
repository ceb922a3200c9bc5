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
// After a value was stored over the cell: the current value becomes history and the new one
// is current.
inline int AfterStore(int state) { return (state >= Current ? state - Current : state) + 1000; }
// After the current value was cleared: former values only.
inline int AfterClear(int) { return 2; }

}  // namespace ValueState
