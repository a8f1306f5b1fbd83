// Euler angles in any of the 24 conventions, in double precision.
//
// Order code: ((((i * 2) + parity) * 2 + repetition) * 2) + frame, with i the inner axis
// (0 X, 1 Y, 2 Z), parity 0 even / 1 odd, repetition 1 when the first axis is repeated last,
// frame 0 static / 1 rotating. Matrices are HMATRIX (column-vector form).
#pragma once

#include "math/decompose.h"

// x, y, z: the three angles in radians; w: the order code held as a double.
struct HEULERANGLES {
  double x, y, z, w;
};

// Host Euler type -> order code: the low byte names the axis sequence (0 XYZ, 1 XYX, 2 XZY,
// 3 XZX, 4 YZX, 5 YZY, 6 YXZ, 7 YXY, 8 ZXY, 9 ZXZ, 10 ZYX, 11 ZYZ), bit 0x100 the rotating
// frame; 12 or more answers 0 (XYZ static).
int convEulTypes(int type);

HEULERANGLES Eul_(float x, float y, float z, int order);
HQUAT Eul_ToQuat(HEULERANGLES ea);
void Eul_ToHMatrix(HEULERANGLES ea, HMATRIX M);
HEULERANGLES Eul_FromHMatrix(HMATRIX M, int order);
// Reads q as a QUAT (the sense of MATRIX3D::SetRotate), so it agrees with
// MATRIX3D::GetEulerAngles of SetRotate(q).
HEULERANGLES Eul_FromQuat(HQUAT q, int order);
