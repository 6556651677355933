#pragma once

namespace corvane {

// The system beep, a seam so tests can count beeps.
class Beep {
public:
    virtual ~Beep() = default;
    virtual void beep() = 0;
};

class SystemBeep final : public Beep {
public:
    void beep() override;
};

}  // namespace corvane
