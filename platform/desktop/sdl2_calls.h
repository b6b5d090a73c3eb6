// sdl2_calls.h - the SDL2 functions the backend calls, taken from the library when the
// first window is wanted: command-line runs never map SDL and the window system's
// libraries it brings (about 2 MB of every process).
#pragma once

#include <SDL.h>

#include <string>

namespace desk {

#define ONDEX_SDL2_CALLS(X)                           \
    X(SDL_SetHint)                                    \
    X(SDL_InitSubSystem)                              \
    X(SDL_QuitSubSystem)                              \
    X(SDL_GetError)                                   \
    X(SDL_CreateSystemCursor)                         \
    X(SDL_CreateColorCursor)                          \
    X(SDL_FreeCursor)                                 \
    X(SDL_SetCursor)                                  \
    X(SDL_StartTextInput)                             \
    X(SDL_CreateWindow)                               \
    X(SDL_DestroyWindow)                              \
    X(SDL_SetWindowModalFor)                          \
    X(SDL_GetWindowID)                                \
    X(SDL_RaiseWindow)                                \
    X(SDL_SetWindowTitle)                             \
    X(SDL_SetWindowPosition)                          \
    X(SDL_SetWindowSize)                              \
    X(SDL_GetWindowSurface)                           \
    X(SDL_CreateRGBSurfaceWithFormatFrom)             \
    X(SDL_SetSurfaceBlendMode)                        \
    X(SDL_UpperBlit) /* what SDL_BlitSurface names */ \
    X(SDL_FreeSurface)                                \
    X(SDL_UpdateWindowSurface)                        \
    X(SDL_GetMouseState)                              \
    X(SDL_GetModState)                                \
    X(SDL_GetTicks)                                   \
    X(SDL_PollEvent)                                  \
    X(SDL_WaitEventTimeout)                           \
    X(SDL_CaptureMouse)                               \
    X(SDL_GetDisplayUsableBounds)

struct Sdl2Calls {
#define ONDEX_SDL2_MEMBER(name) decltype(&::name) name = nullptr;
    ONDEX_SDL2_CALLS(ONDEX_SDL2_MEMBER)
#undef ONDEX_SDL2_MEMBER
};

// Opens the library once; null with *error saying what is missing when it or one of the
// calls cannot be had (then every later call fails the same way).
const Sdl2Calls* LoadSdl2(std::string* error);

} // namespace desk
