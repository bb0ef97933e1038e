#pragma once

// The program's random draw, seeded from the clock.
class Chance {
public:
    virtual ~Chance() = default;
    // A uniform draw in [0, 1).
    virtual double draw() = 0;
};

class ClockSeededChance final : public Chance {
public:
    ClockSeededChance();
    double draw() override;

private:
    unsigned long long m_state;
};
