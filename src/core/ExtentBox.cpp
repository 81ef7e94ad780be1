/*
 * Copies a box by resetting its corners and passing the source's through Set, while each box keeps
 * and frees its own buffer.
 */
#include "core/ExtentBox.h"

ExtentBox::ExtentBox(const ExtentBox &other) {
    *this = other;
}

ExtentBox &ExtentBox::operator=(const ExtentBox &other) {
    if (this == &other)
        return *this;
    for (int i = 0; i < 3; ++i)
        m_min[i] = m_max[i] = 0.0;
    m_state = other.m_state == kExtent ? kEmpty : other.m_state;
    if (other.m_state == kExtent)
        Set(other.m_min, other.m_max);
    return *this;
}

ExtentBox::~ExtentBox() {
    delete[] m_buffer;
}

void ExtentBox::Set(const double (&minimum)[3], const double (&maximum)[3]) {
    for (int i = 0; i < 3; ++i)
        if (maximum[i] < minimum[i])
            return;
    for (int i = 0; i < 3; ++i) {
        m_min[i] = minimum[i];
        m_max[i] = maximum[i];
    }
    m_state = kExtent;
}

void ExtentBox::AdoptBuffer(double *buffer) {
    // Adopting the buffer already held must do nothing, or the delete below would leave the box
    // owning freed memory.
    if (buffer == m_buffer)
        return;
    delete[] m_buffer;
    m_buffer = buffer;
}
