// The damped least-squares refinement of peaks and background (refpeaks).
#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/fortran.h"
#include "common/records.h"
#include "peakfit/scan.h"
#include "profile/profile.h"
#include "refine/refine.h"

namespace pv::refine {
namespace {

constexpr const char* kProblems = " Refinement terminated because of problems";
// The points are cut into a number of chunks that depends only on the number of points; each
// chunk accumulates its own partial normal matrix by rank-k updates of blocks of kBlock rows,
// and the partial matrices are added in chunk order. Every floating-point sum therefore has
// the same order whatever the number of threads or their timing. Threads take whole chunks,
// so there is no barrier inside a cycle (a barrier per block cost more than the work on a
// loaded machine: 20000 points x 20 peaks ran 0.034 s on 4 threads, 0.30 s on 15).
constexpr int kBlock = 512;
constexpr int kMaxChunks = 48;
constexpr int kMinChunkPoints = 256;

// One refined variable: background coefficient (peak < 0) or element `elem` of peak `peak`.
struct Var {
  int peak;
  int elem;
};

// Everything a cycle needs to evaluate the model at one point.
struct Model {
  const std::string* htype;
  int ipt, npk, nbk, nvar;
  bool bk_refined;
  bool second;              // second-wavelength component present
  float ratio;
  const std::vector<float>* pos2;  // second-wavelength positions (degrees)
  const std::vector<std::vector<std::pair<int, int>>>* peak_vars;  // per peak: (elem, var)
};

// Evaluates ycalc and the derivative row of point i. par: a private copy of the peaks.
// Returns false when a profile value or derivative is not finite.
bool eval_point(const Model& m, std::vector<std::array<float, 10>>& par, float xi, float x1,
                const float* bkg, float& yc, float* d) {
  for (int j = 0; j < m.nvar; ++j) d[j] = 0.0f;
  float ycalc = 0.0f;
  float pw = 1.0f;
  const float dxb = xi - x1;
  for (int k = 0; k < m.nbk; ++k) {
    ycalc += bkg[k] * pw;
    if (m.bk_refined) d[k] = pw;
    pw *= dxb;
  }
  bool ok = true;
  static const std::string kXc = "PXC ";
  std::array<float, 10> derv;
  for (int p = 0; p < m.npk; ++p) {
    auto& pp = par[size_t(p)];
    const float inten = pp[1];
    for (int comp = 0; comp < (m.second ? 2 : 1); ++comp) {
      float value = 0.0f;
      derv.fill(0.0f);
      const float at = comp == 0 ? pp[0] : (*m.pos2)[size_t(p)];
      profile::prpcalc(comp == 0 ? *m.htype : kXc, 100.0f * xi, m.ipt, pp, xi - at, value, derv);
      const float f = comp == 0 ? 1.0f : m.ratio;
      ycalc += f * inten * value;
      if (!std::isfinite(value)) ok = false;
      for (const auto& [elem, var] : (*m.peak_vars)[size_t(p)]) {
        const float dj = elem == 1 ? derv[1] : inten * derv[size_t(elem)];
        if (!std::isfinite(dj)) ok = false;
        d[var] += f * dj;
      }
    }
  }
  yc = ycalc;
  return ok && std::isfinite(ycalc);
}

std::string fmt_count(long n) { return std::to_string(n); }

}  // namespace

int refpeaks(std::ostream& out, RefineState& state, int ncyc, const std::string& htype,
             float lambda1, float lambda2, float ratio, float zero, int npts, const float* x,
             const float* yobs, const float* w, float* ycalc, int nbk, float* bkg, float* bkesd,
             char bkflag, int npk, int ipt, std::array<float, 10>* par,
             const std::array<char, 10>* flags, std::array<float, 10>* esd,
             const RefineOptions& options) {
  if (ncyc <= 0) return 0;
  if (npts < 0 || npts > kMaxPoints || nbk < 0 || npk < 0 || npk > kMaxPeaks) {
    out << " Refinement refused: " << npts << " points, " << nbk << " background terms, "
        << npk << " peaks are outside the limits\n";
    return 1;
  }
  const int nparms = npk > 0 ? std::min(profile::profile_nparms(htype, ipt), kParms) : 0;

  // Variable numbering: background first, then each peak's flagged elements in order. Flags
  // beyond the function's parameter count are ignored.
  const bool bk_refined = bkflag == 'Y' && nbk > 0;
  std::vector<Var> vars;
  std::vector<std::vector<std::pair<int, int>>> peak_vars(static_cast<size_t>(npk));
  if (bk_refined)
    for (int k = 0; k < nbk; ++k) vars.push_back({-1, k});
  for (int p = 0; p < npk; ++p)
    for (int j = 0; j < nparms; ++j)
      if (flags[p][size_t(j)] == 'Y') {
        peak_vars[size_t(p)].push_back({j, int(vars.size())});
        vars.push_back({p, j});
      }
  const int n = int(vars.size());
  if (n > kMaxVariables) {
    out << " Too many refined variables: " << n << " (at most " << kMaxVariables
        << "); refinement not done\n";
    return 1;
  }

  // Points with a non-finite or negative weight, observation or coordinate are left out.
  std::vector<int> use;
  use.reserve(size_t(npts));
  for (int i = 0; i < npts; ++i)
    if (std::isfinite(x[i]) && std::isfinite(yobs[i]) && std::isfinite(w[i]) && w[i] >= 0.0f)
      use.push_back(i);
  const long skipped = npts - long(use.size());
  if (skipped > 0)
    out << ' ' << fmt_count(skipped)
        << " points with non-finite counts, weights or positions are left out\n";
  const long nuse = long(use.size());
  if (nuse <= n) {
    out << " Too few points for the refinement: " << nuse << " usable points for " << n
        << " refined variables\n";
    return 1;
  }
  // The background polynomial is in powers of x - x(1), x(1) the range's first point (the
  // first usable one only when that coordinate itself is not finite).
  const float x1 = npts > 0 && std::isfinite(x[0]) ? x[0] : x[use[0]];
  for (int i = 0; i < npts; ++i) ycalc[i] = 0.0f;

  const bool second = is_xc(htype) && lambda2 > 0.0f && npk > 0;
  // Small ranges are not worth waking a team (and suffer badly on a loaded machine): at most
  // one thread per chunk and per 8192 profile evaluations (some milliseconds of work).
  // Results do not depend on the count.
  const int nchunks = int(std::clamp<long>(nuse / kMinChunkPoints, 1, kMaxChunks));
  const long evals = nuse * std::max(npk, 1);
  const int nthreads = std::max(
      1, std::min<int>(options.threads > 0 ? options.threads : omp_get_max_threads(),
                       int(std::min<long>(nchunks, evals / 8192 + 1))));
  if (options.threads_used) *options.threads_used = options.straightforward ? 1 : nthreads;
  const int m1 = n + 1;  // derivative columns plus the weighted residual
  const long npack = long(n) * (n + 1) / 2;

  // Work storage, sized once per refinement.
  const size_t mm = options.straightforward ? 0 : size_t(m1) * size_t(m1);
  std::vector<double> partial(mm * size_t(nchunks));  // one (n+1)^2 matrix per chunk
  std::vector<double> rows(options.straightforward ? 0 : size_t(kBlock) * size_t(m1) *
                                                           size_t(nthreads));
  // S2, S3, S4 of each chunk.
  std::vector<std::array<double, 3>> chunk_sums(static_cast<size_t>(nchunks));
  std::vector<double> apack(options.straightforward ? size_t(npack) : 0);
  std::vector<double> vsum(static_cast<size_t>(n));
  const size_t un = static_cast<size_t>(n);
  std::vector<float> a(static_cast<size_t>(npack)), a0(static_cast<size_t>(npack));
  std::vector<float> v(un), v0(un), s(un), work(un), sd(un);
  // One derivative row per thread, each on its own cache lines.
  const size_t dstride = (un + 16) & ~size_t(15);
  std::vector<float> dpt(dstride * static_cast<size_t>(nthreads) + 16);
  std::vector<int> record(un + 1), record0(un + 1), perm(un + 1);
  std::vector<float> pos2(static_cast<size_t>(npk));
  // Private copies of the peak vectors, one per thread (evaluators may write into them).
  std::vector<std::vector<std::array<float, 10>>> parcopy(static_cast<size_t>(nthreads));
  std::vector<char> bad(static_cast<size_t>(nthreads));
  if (!options.straightforward) openblas_set_num_threads(1);  // the threads are ours

  int ierr = 0;
  for (int cycle = 1; cycle <= ncyc; ++cycle) {
    // Serial pass over the peaks: applies the evaluators' parameter floors to the caller's
    // vectors (so the threads may work on private copies) and forms the second positions.
    for (int p = 0; p < npk; ++p) {
      float value = 0.0f;
      std::array<float, 10> derv{};
      profile::prpcalc(htype, 100.0f * par[p][0], ipt, par[p], 0.0f, value, derv);
      if (second) {
        float deriv;
        int e1 = 0, e2 = 0;
        const float dsp = peakfit::toftod("PXC ", 0.0f, 0.0f, zero, lambda1, 100.0f * par[p][0],
                                          deriv, &e1);
        const float t2 = peakfit::dtotof("PXC ", 0.0f, 0.0f, zero, lambda2, dsp, &e2);
        if (e1 || e2) {
          out << kProblems << '\n';
          state.prev_chisq = 1e30f;
          return 1;
        }
        pos2[size_t(p)] = t2 / 100.0f;
      }
    }
    for (auto& pc : parcopy) pc.assign(par, par + npk);
    std::fill(bad.begin(), bad.end(), 0);
    // Private copies hold the same values, so which thread evaluates a point never matters.

    const Model model{&htype, ipt, npk, nbk, n, bk_refined, second, ratio, &pos2, &peak_vars};
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;  // sums over points in double precision
    std::fill(vsum.begin(), vsum.end(), 0.0);

    if (options.straightforward) {
      // Per-point update of the packed triangle, single-threaded.
      std::fill(apack.begin(), apack.end(), 0.0);
      float* d = dpt.data();
      for (long u = 0; u < nuse; ++u) {
        const int i = use[size_t(u)];
        float yc;
        if (!eval_point(model, parcopy[0], x[i], x1, bkg, yc, d)) bad[0] = 1;
        ycalc[i] = yc;
        const double r = double(yobs[i]) - double(yc), wi = w[i];
        s1 += wi * r * r;
        s2 += wi * double(yobs[i]) * yobs[i];
        s3 += std::fabs(r);
        s4 += yobs[i];
        for (int j = 0; j < n; ++j) {
          const double dj = d[j];
          vsum[size_t(j)] += wi * r * dj;
          const double wdj = wi * dj;
          double* row = apack.data() + pk(n, j + 1, j + 1);
          for (int k = j; k < n; ++k) row[k - j] += wdj * d[k];
        }
      }
      for (long k = 0; k < npack; ++k) a[size_t(k)] = float(apack[size_t(k)]);
    } else {
      // Rows sqrt(w) * (derivatives, residual): the last column makes the partial matrices
      // carry the right-hand side and S1 as well.
#pragma omp parallel num_threads(nthreads)
      {
        const int tid = omp_get_thread_num();
        float* d = dpt.data() + size_t(tid) * dstride;
        double* brow = rows.data() + size_t(tid) * size_t(kBlock) * size_t(m1);
#pragma omp for schedule(dynamic, 1)
        for (int c = 0; c < nchunks; ++c) {
          double* cm = partial.data() + size_t(c) * mm;
          std::fill(cm, cm + mm, 0.0);
          double c2 = 0.0, c3 = 0.0, c4 = 0.0;
          const long u0 = nuse * c / nchunks, u1 = nuse * (c + 1) / nchunks;
          for (long b0 = u0; b0 < u1; b0 += kBlock) {
            const int nb = int(std::min<long>(kBlock, u1 - b0));
            for (int r = 0; r < nb; ++r) {
              const int i = use[size_t(b0 + r)];
              float yc;
              if (!eval_point(model, parcopy[size_t(tid)], x[i], x1, bkg, yc, d))
                bad[size_t(tid)] = 1;
              ycalc[i] = yc;
              const double res = double(yobs[i]) - double(yc);
              c2 += double(w[i]) * double(yobs[i]) * yobs[i];
              c3 += std::fabs(res);
              c4 += yobs[i];
              const double sw = std::sqrt(double(w[i]));
              double* row = brow + size_t(r) * size_t(m1);
              for (int j = 0; j < n; ++j) row[j] = sw * double(d[j]);
              row[n] = sw * res;
            }
            cblas_dsyrk(CblasRowMajor, CblasUpper, CblasTrans, m1, nb, 1.0, brow, m1, 1.0, cm,
                        m1);
          }
          chunk_sums[size_t(c)] = {c2, c3, c4};
        }
        // Partial matrices added in chunk order, rows spread over the team.
#pragma omp for schedule(dynamic, 8)
        for (int j = 0; j < m1; ++j) {
          double* dst = partial.data() + size_t(j) * m1;  // chunk 0 collects the sum
          for (int c = 1; c < nchunks; ++c) {
            const double* src = partial.data() + size_t(c) * mm + size_t(j) * m1;
            for (int k = j; k < m1; ++k) dst[k] += src[k];
          }
        }
      }
      for (int c = 0; c < nchunks; ++c) {
        s2 += chunk_sums[size_t(c)][0];
        s3 += chunk_sums[size_t(c)][1];
        s4 += chunk_sums[size_t(c)][2];
      }
      const double* cmat = partial.data();
      s1 = cmat[size_t(n) * m1 + n];
      for (int j = 0; j < n; ++j) {
        vsum[size_t(j)] = cmat[size_t(j) * m1 + n];
        float* row = a.data() + pk(n, j + 1, j + 1);
        for (int k = j; k < n; ++k) row[k - j] = float(cmat[size_t(j) * m1 + k]);
      }
    }
    const bool profile_bad = std::any_of(bad.begin(), bad.end(), [](char c) { return c != 0; });

    // Agreement figures.
    const float chisq = float(s1 / double(nuse - n));
    const float rp = s4 != 0.0 ? float(100.0 * s3 / s4) : 0.0f;
    const float rpw = s2 > 0.0 ? float(100.0 * std::sqrt(s1 / s2)) : 0.0f;
    if (profile_bad || !std::isfinite(chisq)) {
      out << kProblems << '\n';
      state.prev_chisq = 1e30f;
      return 1;
    }

    // Marquardt factor. Equal chi-squared values (both 0 after a perfect fit included) give
    // q = 1; a rise from exactly 0 counts as divergence.
    float q;
    if (chisq == state.prev_chisq)
      q = 1.0f;
    else if (state.prev_chisq == 0.0f)
      q = INFINITY;
    else {
      const float rr = chisq / state.prev_chisq;
      q = rr * rr;
    }
    float factor = state.marquardt;
    if (chisq > state.prev_chisq)
      factor = std::isfinite(q) ? std::min(1.0f + 1.1f * q * (factor - 1.0f), 9.99f) : 9.99f;
    else
      factor = std::max(1.0f + q * (factor - 1.0f), 1.001f);
    state.marquardt = factor;

    out << pv::fortran::write(
               "(' Cycle',I4,' RP= ',G10.3,' RPW= ',G10.3,' CHISQ= ',G10.3,' MARQ= ',F8.3)",
               {cycle, rp, rpw, chisq, factor})
        << '\n';

    // Solve the damped equations.
    std::copy(a.begin(), a.end(), a0.begin());
    for (int j = 0; j < n; ++j) v[size_t(j)] = float(vsum[size_t(j)]);
    float logdet = 0.0f;
    if (n > 0) {
      matscl(n, 0, factor, a.data(), v.data(), s.data());
      lsss(n, a.data(), v.data(), logdet, record.data(), true, work.data(), &out);
      matuscl(n, 0, factor, s.data(), a.data(), v.data());
    }
    const int ndel = n > 0 ? record[0] : 0;
    if (ndel > 0) {
      replay_deletions(n, record.data(), perm.data());
      for (int k = n - ndel; k < n; ++k)
        out << pv::fortran::write("(9X,'Variable A(',I2,') was deleted from the L.S.')",
                                  {perm[size_t(k)]})
            << '\n';
      out << kProblems << '\n';
      ierr = 1;
    }

    // Standard deviations from the inverse of the undamped matrix; deleted variables are
    // taken out of it first, so they get 0.
    if (n > 0) {
      for (int k = n - ndel; k < n; ++k) {
        const int dv = perm[size_t(k)];
        for (int j = 1; j <= n; ++j) a0[size_t(j <= dv ? pk(n, j, dv) : pk(n, dv, j))] = 0.0f;
      }
      std::fill(v0.begin(), v0.end(), 0.0f);  // right-hand side not needed here
      float ld = 0.0f;
      matscl(n, 0, 1.0f, a0.data(), v0.data(), s.data());
      lsss(n, a0.data(), v0.data(), ld, record0.data(), true, work.data(), nullptr);
      matuscl(n, 0, 1.0f, s.data(), a0.data(), v0.data());
      const float rc = std::sqrt(chisq);
      for (int j = 0; j < n; ++j) {
        const float var = a0[size_t(pk(n, j + 1, j + 1))];
        sd[size_t(j)] = var > 0.0f ? rc * std::sqrt(var) : 0.0f;
      }
    }

    bool shifts_ok = true;
    for (int j = 0; j < n; ++j)
      if (!std::isfinite(v[size_t(j)]) || !std::isfinite(sd[size_t(j)])) shifts_ok = false;
    if (!shifts_ok) {
      out << kProblems << '\n';
      state.prev_chisq = 1e30f;
      return 1;
    }

    // Apply the shifts; refined peak parameters stay non-negative.
    for (int p = 0; p < npk; ++p) esd[p].fill(0.0f);
    for (int j = 0; j < n; ++j) {
      float shift = v[size_t(j)];
      const Var& vr = vars[size_t(j)];
      if (vr.peak < 0) {
        bkesd[vr.elem] = sd[size_t(j)];
        bkg[vr.elem] += shift;
      } else {
        float& cur = par[vr.peak][size_t(vr.elem)];
        if (-shift >= cur) shift = -0.5f * cur;
        const float nv = cur + shift;
        cur = nv < 0.0f ? 0.0f : nv;
        esd[vr.peak][size_t(vr.elem)] = sd[size_t(j)];
      }
    }
    if (!bk_refined)
      for (int k = 0; k < nbk; ++k) bkesd[k] = 0.0f;

    if (ndel > 0) {
      state.prev_chisq = 1e30f;
      return ierr;
    }
    if (q > 10.0f) {
      out << kProblems << '\n';
      state.prev_chisq = 1e30f;
      return 1;
    }
    if (std::fabs(1.0f - q) > 0.001f)
      state.prev_chisq = chisq;
    else
      break;  // converged; the previous chi-squared keeps its value
  }
  return ierr;
}

}  // namespace pv::refine
