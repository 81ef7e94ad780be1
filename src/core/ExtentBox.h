#pragma once

#include <cstdint>

// An axis-aligned box of doubles with a state: 0 empty, 1 the corners hold
// an extent, 2 a state that carries no corners. It owns a buffer (released
// with the box) that copies never take.
class ExtentBox {
public:
    enum State : int32_t { kEmpty = 0, kExtent = 1, kNoCorners = 2 };

    ExtentBox() = default;
    // Corners are taken only from a source that holds an extent.
    ExtentBox(const ExtentBox &other);
    ExtentBox &operator=(const ExtentBox &other);
    ~ExtentBox();

    // Stores both corners and enters state 1, unless the maximum lies below
    // the minimum on some axis: then the box, state included, stays.
    void Set(const double (&minimum)[3], const double (&maximum)[3]);

    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    const double (&Minimum() const)[3] { return m_min; }
    const double (&Maximum() const)[3] { return m_max; }
    // The owned buffer (null unless one was given).
    double *GetBuffer() const { return m_buffer; }
    // Takes over an array allocated with new[].
    void AdoptBuffer(double *buffer);

private:
    double m_min[3] = {0, 0, 0};
    double m_max[3] = {0, 0, 0};
    int32_t m_state = kEmpty;
    double *m_buffer = nullptr;
};
