// Simulation records: the case parameters shared by every variant and the
// plain records of one variant (its mesh, wall grid, process table, constants
// and monitored results). Routines take a variant's record by reference and
// update it in place.
#pragma once

#include <cstdint>
#include <string>

#include "base/array1.h"

// Node status codes (no code 4 exists).
enum : int {
    StatusInterior = 0,
    StatusInner = 1,
    StatusOuter = 2,
    StatusHeated = 3,  // outer surface inside the heat spot this step
    StatusBottom = 5,  // velocity (0, Vdown, 0)
    StatusTop = 6      // velocity (0, Vtop, 0)
};

struct Node {
    double X = 0, Y = 0, Z = 0;  // mm, Y is the tube axis
    double T = 0;                // C
    double TRate = 0;            // (old T - new T) / dTauT, C/s
    Fix1<double, 3> V;           // mm/s
    double P = 0;                // MPa, node average
    double Strain = 0;
    double StrainRate = 0;       // 1/s
    double Gs = 0;               // MPa s
    double Psi = 0;
    double YeldStress = 0;       // MPa
    double DuctilityStrain = 0;
    double TRx = 0;              // s
    double Tau95 = 0;            // s
    double StrainPrev = 0;
    double Grain = 0;
    double DtTau = 0;
    double Xst = 0;
    int Status = 0;
    Block14 StressBlk;
    Block14 StrainBlk;
    Block14 RateBlk;
    int NElemOfNode = 0;
    Array1<int> ElemList;  // adjacent elements, ascending
};

struct Elem {
    Fix1<int, 8> N;  // node numbers; 1..4 on layer k + 1, 5..8 on layer k
    double Gs = 0;
    double StrainRate = 0;
    double Strain = 0;
    double TElem = 0;
    double YeldStress = 0;
    double P = 0;
    double Psi = 0;
    double DuctilityStrain = 0;
    int iFace = 0;          // brick face on the outer surface, 0 for none
    double FaceArea = 0;    // m^2
    Block14 StressBlk;      // entry 14 is TriaxilityFactor
    Block14 StrainBlk;
    Block14 RateBlk;
};

struct Node2d {
    double X = 0;  // radius, mm
    double Y = 0;  // axial position, mm
    int Status = 0;
};

struct Quad2d {
    Fix1<int, 4> N;
};

// One variant. A new record holds zero in every numeric field and owns no arrays.
struct Var {
    int NyGrid = 0;
    int NxGrid = 0;
    int NNode = 0;
    int NElem = 0;
    int NodesPerElem = 0;
    Array1<::Elem> Elem;
    Array1<::Node> Node;
    double Xmin = 0, Xmax = 0, Ymin = 0, Ymax = 0, Zmin = 0, Zmax = 0;
    double MeshVolume = 0;     // mm^3
    double ContactArea = 0;    // mm^2
    double EndStressMean = 0;  // MPa
    double Load = 0;           // N
    double dTauT = 0;          // s
    double Tau = 0;            // s
    double Tmax = 0;           // C
    double Din05 = 0;
    double Dout05 = 0;
    double Dmax = 0;
    double Eps05 = 0;
    double EpsMax = 0;
    double DinMin = 0;
    double DoutMin = 0;
    double Xst05 = 0;
    // Nodes behind the diameters and band measures at the last monitor: the
    // inner and outer surface nodes of the tube, and all, the inner and the
    // outer surface nodes in the mid-length band. A measure that no node gave
    // keeps its start value, which is no result.
    int InnerNodes = 0;
    int OuterNodes = 0;
    int Band05Nodes = 0;
    int Band05Inner = 0;
    int Band05Outer = 0;
    int Sensor1 = 0;
    int Sensor2 = 0;
    double SensorY = 0;
    double Vtop = 0;           // mm/s
    double Vdown = 0;          // mm/s
    double OmegaMax = 0;       // rad/s
    double Power = 0;          // W
    double FluxDensity = 0;    // W/m^2
    double SpotDiameter = 0;   // mm
    double HeatedArea = 0;     // mm^2
    int UnheatedSteps = 0;     // steps with power in the table and no node in the spot
    double TimeSched = 0;      // s
    double dTau = 0;           // s
    int NSteps = 0;
    double Phi = 0;            // rad
    double DPhi = 0;           // rad
    double SpotX = 0, SpotY = 0, SpotZ = 0;  // mm
    double SpotY0 = 0;
    double Alpha = 0;
    double TAmb = 0;
    double Eta = 0;
    double StrainCrit = 0;
    double RateCrit = 0;
    int NTab = 0;
    Array1<double> TabTime;
    Array1<double> TabVtop;
    Array1<double> TabVdown;
    Array1<double> TabRpm;
    Array1<double> TabPower;
    double KritGs = 0;
    Fix1<double, 10> HS;   // Hensel-Spittel A, m1 .. m9
    Fix1<double, 4> Duct;
    double Rho0 = 0, Cp0 = 0, Lambda0 = 0, Rho1 = 0, Cp1 = 0, Lambda1 = 0;
    double RxA = 0, RxP = 0, RxQ = 0, RxK = 0, RxN = 0;
    double Rin = 0;     // mm
    double Rout = 0;    // mm
    double Length = 0;  // mm
    int Nz = 0;
    int it = 0;
    int itMax = 0;
    int Ny2d = 0;
    int Nx2d = 0;
    int NNode2d = 0;
    int NElem2d = 0;
    int NodesPerQuad = 0;
    Array1<::Quad2d> Quad2d;
    Array1<::Node2d> Node2d;
    bool ColdWarned = false;  // standard error has shown a temperature below the surroundings
    // The lowest node temperature of the run so far (C), its node and step;
    // step 0 while no step has run.
    double ColdestT = 0;
    int ColdestNode = 0;
    int ColdestStep = 0;
    // Outer surface nodes under the heat spot at the last monitor, in the
    // whole tube and in the mid-length band.
    int HeatedNodes = 0;
    int Band05Heated = 0;
};

// Case parameters, set by the reading of "ParametersConst.txt" (nKernels by
// the thread count) and read-only during the variant loops.
extern int nx, ny, nz;
extern int nOut;
extern double KritGs0;
extern int nVar;
extern int nKernels;
extern std::string FileNameConst;  // 60 characters, blank-padded
extern Array1<std::string> FileDataVar, FileSolver, FileMonitor, FileSensor1, FileSensor2;

// The variants, element iVar for variant iVar.
extern Array1<Var> Vars;

// A 60-character name as a file path: its trailing blanks dropped.
std::string FileNameOf(const std::string& name60);
