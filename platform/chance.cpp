/*
 * Each draw seeds a fresh generator from the state, advances the state from it, then draws the
 * double from it.
 */
#include "platform/chance.h"

#include <QDateTime>
#include <QRandomGenerator>

ClockSeededChance::ClockSeededChance()
    : m_state(static_cast<unsigned long long>(QDateTime::currentMSecsSinceEpoch()))
{
}

double ClockSeededChance::draw()
{
    // The seed takes 32 bits, so the high half is folded into the low half before the cast.
    QRandomGenerator generator(static_cast<quint32>(m_state ^ (m_state >> 32)));
    m_state = generator.generate64();
    return generator.generateDouble();
}
