#pragma once

// The cell of a grid or slab list that a position falls in, given as `t`, its
// distance from the grid's low edge in cells: clamped to [0, cells - 1].
// Positions at the ends of the doubles' range make `t` infinite (a width so
// small that cells per unit overflow) or NaN (the low edge itself times those
// infinite cells per unit, or an overflowed distance times none), and
// converting either, or any value past int's range, to int is undefined:
// those are clamped first, NaN to the first cell.
inline int ClampedCell(double t, int cells) {
    if (!(t > 0))
        return 0;
    return t >= cells - 1 ? cells - 1 : static_cast<int>(t);
}
