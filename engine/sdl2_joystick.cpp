// The game-controller entry points declared in engine/sdl2.h are defined in
// engine/sdl2_pad.cpp.
