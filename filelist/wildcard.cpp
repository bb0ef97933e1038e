#include "filelist/wildcard.h"

#include "platform/pathbytes.h"

namespace {
QString expressionFor(QStringView pattern)
{
    QString expression;
    for (QChar c : pattern) {
        if (c == QLatin1Char('*'))
            expression += QLatin1String(".*");
        else if (c == QLatin1Char('?'))
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    return expression;
}
}

WildcardPattern::WildcardPattern(const QString& pattern)
    : m_everything(pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
{
    QString expression;
    if (pattern.endsWith(QLatin1String(".*")))
        expression = expressionFor(QStringView(pattern).chopped(2)) + QLatin1String("(?:\\..*)?");
    else
        expression = expressionFor(pattern);
    // Names may hold any character, line breaks included.
    m_expression.setPattern(QRegularExpression::anchoredPattern(expression));
    m_expression.setPatternOptions(QRegularExpression::CaseInsensitiveOption
        | QRegularExpression::DotMatchesEverythingOption
        | QRegularExpression::UseUnicodePropertiesOption);
    m_expression.optimize();
}

bool WildcardPattern::matches(const QString& name) const
{
    // A byte of a name that is not UTF-8 is one character; the expression would refuse the
    // lone surrogate that carries it, and so the whole name.
    return m_everything || m_expression.match(readablePath(name)).hasMatch();
}
