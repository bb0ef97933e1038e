#pragma once

#include <QChar>

// Which separator a path uses. The string helpers take it as an argument so that both kinds of
// path can be handled (and tested) on any system; callers normally leave the native default.
enum class PathStyle {
    Windows, // "\" separates; "\\server" starts a network path
    Posix, // "/" separates; a leading run of "/" is the root
};

#ifdef Q_OS_WIN
inline constexpr PathStyle nativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::Posix;
#endif

inline QChar separatorOf(PathStyle style)
{
    return style == PathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}
