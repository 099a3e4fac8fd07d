/*
 * Supplies the version string from the QUORVALE_VERSION build macro and an operating system name
 * chosen by the preprocessor.
 */
#pragma once

namespace quorvale {

inline constexpr const char* kAppVersion = QUORVALE_VERSION;

#if defined(__APPLE__)
inline constexpr const char* kOsName = "macos";
#elif defined(_WIN32)
inline constexpr const char* kOsName = "windows";
#else
inline constexpr const char* kOsName = "linux";
#endif

}  // namespace quorvale
