// Peak refinement: the damped least-squares driver refpeaks and its packed-matrix solver.
#pragma once

#include <array>
#include <ostream>
#include <string>

namespace pv::refine {

// ---------------------------------------------------------------------------------------------
// Least-squares solver on the packed upper triangle.
//
// Layout: element (i, j), 1 <= i <= j <= n, of a symmetric n x n matrix is a[pk(n, i, j)] with
// pk = (i - 1)(2n - i + 2)/2 + (j - i) (0-based index); n(n + 1)/2 floats.
inline long pk(int n, int i, int j) { return long(i - 1) * (2L * n - i + 2) / 2 + (j - i); }

// Marquardt damping and unit-diagonal scaling. band must be 0 (full packed layout; nonzero
// bands are not supported and do nothing). For each i: if a(i,i) <= 0 then s(i) = 0, else
// a(i,i) *= damp and s(i) = 1/sqrt(a(i,i)); then v(i) *= s(i), a(i,j) *= s(i) s(j), j >= i.
void matscl(int n, int band, float damp, float* a, float* v, float* s);

// Solves a x = v in place by symmetric elimination with pivoting on the largest remaining
// diagonal; with `invert`, a is replaced by the inverse of the non-singular block (rows and
// columns of singular variables are 0). logdet accumulates ln of every accepted pivot.
// record[0] returns the number of singular (deleted) variables; record[j-1] for j = 2..n the
// row exchanged into pivot position j-1 at elimination step j-1 (0 = none). Singular variables
// get a zero solution. work: n floats. When variables are deleted, a blank line and
// "(I5,' Columns of the ',I5,' Column matrix are 0.0')" go to *out (when not null; unit 8 in
// the old convention means "no message") and to *file (when not null).
void lsss(int n, float* a, float* v, float& logdet, int* record, bool invert, float* work,
          std::ostream* out, std::ostream* file = nullptr);

// Undoes the scaling: v(i) *= s(i); a(i,j) *= s(i) s(j); then a(i,i) *= damp.
void matuscl(int n, int band, float damp, const float* s, float* a, float* v);

// Replays a deletion record on the identity permutation 1..n; the deleted variables are the
// last record[0] entries of the result (1-based variable numbers).
void replay_deletions(int n, const int* record, int* perm);

// ---------------------------------------------------------------------------------------------
// Refinement driver.

// Damping state kept from one refinement to the next (owned by the program object).
struct RefineState {
  float marquardt = 10.0f;
  float prev_chisq = 1e30f;
};

// Tuning of the accumulation (never changes results: the point blocks and their reduction
// order are fixed, so the output is bit-identical for every thread count).
struct RefineOptions {
  int threads = 0;  // 0 = hardware concurrency (OpenMP's default team size)
  // Reference path: one thread, every point's derivatives added to the packed triangle one
  // by one. Same results up to the rounding of the sums; kept for tests and the benchmark.
  bool straightforward = false;
  int* threads_used = nullptr;  // when set, receives the number of threads the call used
};

// Refines the background polynomial and the flagged parameters of npk peaks by damped least
// squares, at most ncyc cycles, printing one " Cycle" line per cycle (and the solver's and
// failure messages) on `out`.
//
// Units: x in the scan unit of the histogram (ms, degrees, keV); par[p][0] = position in the
// same unit, par[p][1] = integrated intensity, par[p][2..] the shape parameters of profile
// function ipt in catalogue order (pv::profile). zero (centidegrees) and lambda1/lambda2
// (angstrom) serve the second-wavelength component of "XC" banks (lambda2 <= 0: none; ratio =
// its intensity ratio). Arrays: x, yobs, w, ycalc have npts elements; bkg, bkesd nbk; par,
// flags, esd npk. Flags 'Y' refine; only the first profile_nparms(htype, ipt) elements of a
// peak can be refined, later flags are ignored. bkflag 'Y' refines the background.
// Points whose coordinate, observation or weight is not finite, or whose weight is negative,
// are left out of the sums (a message gives the count; their ycalc is 0).
// Sums over points (normal matrix, right-hand side, agreement sums) are accumulated in double
// precision; parameters, profiles and the solver's matrix stay single precision.
// Threads: profiles of a block of points are evaluated by an OpenMP team and the normal matrix
// is updated per block with OpenBLAS dsyrk/dgemm on fixed tiles; OpenBLAS is set to one thread
// of its own (openblas_set_num_threads(1)) because the tiles are already spread over the team.
//
// Returns ierr: 0 = converged or the cycle limit reached; 1 = stopped because of problems
// (singular equations, divergence, non-finite chi-squared or shifts, too few points, too many
// variables). On refusal before the first cycle (npts <= variables, more than 530 variables,
// bad counts) nothing at all is changed. When a cycle fails on non-finite numbers its shifts
// are not applied. Standard deviations (bkesd, esd; 0 for unrefined and deleted variables)
// come from the inverse of the undamped normal matrix of the last cycle, times sqrt(chi^2).
// Messages: " Refinement terminated because of problems" for every stop because of problems
// (which also resets state.prev_chisq to 1e30); refusals print " Too few points for the
// refinement: <n> usable points for <m> refined variables" or " Too many refined variables:
// <m> (at most 530); refinement not done" and leave the state alone.
int refpeaks(std::ostream& out, RefineState& state, int ncyc, const std::string& htype,
             float lambda1, float lambda2, float ratio, float zero, int npts, const float* x,
             const float* yobs, const float* w, float* ycalc, int nbk, float* bkg, float* bkesd,
             char bkflag, int npk, int ipt, std::array<float, 10>* par,
             const std::array<char, 10>* flags, std::array<float, 10>* esd,
             const RefineOptions& options = {});

}  // namespace pv::refine
