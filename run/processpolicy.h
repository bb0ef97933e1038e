#pragma once

// Settings that hold for the whole process, made in one place by each program's main() before
// any other thread exists: the heap's reuse of freed memory, and Qt's bound on one decoded
// image, sized to the codec's own pixel bound.
void applyProcessPolicies();
