// The program's picture-making modes, run without a window and without the single-instance
// handshake:
//   varnel --render OUT.png [--size 1920x1080] FILE   the job fitted to the view as the canvas draws it
//   varnel --render-bench [--size 1920x1080] FILE      frame timings as one JSON object
#pragma once

namespace varnel {

// True when the arguments ask for one of these modes (checked before any application object).
bool isRenderCommand(int argc, char** argv);
// Runs the mode: 0 on success, 1 on failure ("varnel: reason" on stderr), 2 on wrong usage.
int runRenderCommand(int argc, char** argv);

}  // namespace varnel
