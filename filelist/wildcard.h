#pragma once

#include <QRegularExpression>
#include <QString>

// A file-name pattern as the folder scan reads it: "*" is any run of characters, "?" any one
// character, letter case is ignored, and a final ".*" also matches a name without any dot, so
// "*.*" matches every name.
class WildcardPattern {
public:
    explicit WildcardPattern(const QString& pattern);
    bool matches(const QString& name) const;

private:
    bool m_everything = false;
    QRegularExpression m_expression;
};
