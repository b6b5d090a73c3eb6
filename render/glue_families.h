// glue_families.h - the kernels of every glue mode, defined in the family files and
// listed by mode in the table of glue.cpp.
#pragma once

#include "render/glue_ops.h"

// glue_channel.cpp: each channel on its own, integers only.
extern const GlueKernels kGlueProceduralPlus;  // 2
extern const GlueKernels kGlueProceduralMinus; // 3
extern const GlueKernels kGlueDifference;      // 4
extern const GlueKernels kGlueLighten;         // 5
extern const GlueKernels kGlueDarken;          // 6
extern const GlueKernels kGlueAdd;             // 7
extern const GlueKernels kGlueSubtract;        // 8
extern const GlueKernels kGlueMultiply;        // 9
extern const GlueKernels kGlueScreen;          // 10
extern const GlueKernels kGlueHardLight;       // 11
extern const GlueKernels kGlueOverlay;         // 12
extern const GlueKernels kGlueSuperlay;        // 13
extern const GlueKernels kGlueExclusion;       // 14
extern const GlueKernels kGlueLinearLight;     // 17
extern const GlueKernels kGlueVividA;          // 20
extern const GlueKernels kGlueVividB;          // 21
extern const GlueKernels kGlueSimilarity;      // 24
extern const GlueKernels kGlueCross;           // 25
extern const GlueKernels kGlueHarshDiff;       // 26
extern const GlueKernels kGlueSoftLight;       // 27
extern const GlueKernels kGlueDodge;           // 30
extern const GlueKernels kGlueBurn;            // 31
extern const GlueKernels kGlueAce;             // 32
extern const GlueKernels kGlueKing;            // 33
extern const GlueKernels kGlueQueen;           // 34
extern const GlueKernels kGlueJack;            // 35
extern const GlueKernels kGlueAnd;             // 36
extern const GlueKernels kGlueOr;              // 37
extern const GlueKernels kGlueXor;             // 38
extern const GlueKernels kGlueHardMix;         // 52

// glue_pinlight.cpp: pin light and the modes composed of it.
extern const GlueKernels kGluePinLight;  // 18
extern const GlueKernels kGlueSpinLight; // 19
extern const GlueKernels kGlueHot;       // 40
extern const GlueKernels kGlueCold;      // 41
extern const GlueKernels kGlueWet;       // 42
extern const GlueKernels kGlueDry;       // 43
extern const GlueKernels kGlueUp;        // 44
extern const GlueKernels kGlueDown;      // 45

// glue_pixel.cpp: whole pixels in integers (one channel's result depends on the others).
extern const GlueKernels kGlueBright; // 28
extern const GlueKernels kGlueDim;    // 29
extern const GlueKernels kGlueWax;    // 46
extern const GlueKernels kGlueWane;   // 47
extern const GlueKernels kGlueNorth;  // 48
extern const GlueKernels kGlueSouth;  // 49
extern const GlueKernels kGlueEast;   // 50
extern const GlueKernels kGlueWest;   // 51

// glue_unit.cpp: single-precision modes on channel / M, back by trunc(M x value).
extern const GlueKernels kGlueColor;       // 15
extern const GlueKernels kGlueLuminance;   // 16
extern const GlueKernels kGlueSaturation;  // 22
extern const GlueKernels kGlueHue;         // 23
extern const GlueKernels kGlueMultibright; // 39
extern const GlueKernels kGlueFrontal;     // 53
extern const GlueKernels kGlueDextrous;    // 58
extern const GlueKernels kGlueSinister;    // 59
extern const GlueKernels kGlueAnterior;    // 60
extern const GlueKernels kGluePosterior;   // 61
extern const GlueKernels kGlueScreendim;   // 62

// glue_opponent.cpp: whole pixels combined in the opponent colour space.
extern const GlueKernels kGlueParietal;  // 54
extern const GlueKernels kGlueTemporal;  // 55
extern const GlueKernels kGlueOccipital; // 56
extern const GlueKernels kGlueLimbic;    // 57
