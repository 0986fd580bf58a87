// The linear map of the reference data; see lda.h.
#include "lda.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Share of the mean diagonal of Sw added to it.
static const double REGULARISATION = 0.01;

// Has to run before characters are added or scatters merged, as it sizes every array for vectors
// of d values. The two matrices are d x d, but only their lower triangles are ever filled.
void scatter_init(Scatter* scatter, int d)
{
    scatter->d = d;
    scatter->within.assign((size_t)d * d, 0.0f);
    scatter->means_square.assign((size_t)d * d, 0.0f);
    scatter->means_sum.assign((size_t)d, 0.0);
    scatter->within_samples = 0;
    scatter->characters = 0;
}

// Adds v v^T to the lower triangle of matrix.
static void add_outer(std::vector<float>* matrix, const float* v, int d)
{
    float* m = matrix->data();
    for (int i = 0; i < d; i++) {
        float vi = v[i];
        // A zero component adds nothing to its row, so the row is skipped.
        if (vi == 0)
            continue;
        float* row = m + (size_t)i * d;
        for (int j = 0; j <= i; j++)
            row[j] += vi * v[j];
    }
}

// vectors holds count rows of d values, the references first. The two flags are independent:
// spread feeds the within-character sums, mean_counts the sums over character means.
void scatter_add_character(Scatter* scatter, const float* vectors, int count, int references,
                           bool spread, bool mean_counts)
{
    int d = scatter->d;
    std::vector<float> mean((size_t)d, 0.0f), deviation((size_t)d);
    // Only the first references rows form the mean, and there must be at least one, since the sum
    // is divided by their number.
    for (int s = 0; s < references; s++)
        for (int i = 0; i < d; i++)
            mean[i] += vectors[(size_t)s * d + i];
    for (float& value : mean)
        value /= references;
    if (spread) {
        // Every row is measured against the mean of the references. With 2 references and 10 rows,
        // the mean is over 2, while 10 deviations are added and within_samples grows by 10.
        for (int s = 0; s < count; s++) {
            for (int i = 0; i < d; i++)
                deviation[i] = vectors[(size_t)s * d + i] - mean[i];
            add_outer(&scatter->within, deviation.data(), d);
        }
        scatter->within_samples += count;
    }
    if (mean_counts) {
        add_outer(&scatter->means_square, mean.data(), d);
        for (int i = 0; i < d; i++)
            scatter->means_sum[i] += mean[i];
        scatter->characters++;
    }
}

// All fields but d are plain sums or counts, so scatters filled separately can be added together.
// Both must have been set up with the same d.
void scatter_merge(Scatter* into, const Scatter& from)
{
    for (size_t i = 0; i < into->within.size(); i++) {
        into->within[i] += from.within[i];
        into->means_square[i] += from.means_square[i];
    }
    for (size_t i = 0; i < into->means_sum.size(); i++)
        into->means_sum[i] += from.means_sum[i];
    into->within_samples += from.within_samples;
    into->characters += from.characters;
}

// Cholesky factor L of the symmetric matrix a (lower triangle used),
// a = L L^T, into l. False when a is not positive definite.
static bool cholesky(const std::vector<double>& a, int n, std::vector<double>* l)
{
    l->assign((size_t)n * n, 0.0);
    double* L = l->data();
    // Works column by column, each needing the finished columns to its left. For the lower
    // triangle 4; 2, 5 the first column is 2, 1 and the last pivot is sqrt(5 - 1 * 1) = 2.
    for (int j = 0; j < n; j++) {
        double sum = a[(size_t)j * n + j];
        for (int k = 0; k < j; k++)
            sum -= L[(size_t)j * n + k] * L[(size_t)j * n + k];
        // Written as a negation so that a NaN is refused along with zero and negative values.
        if (!(sum > 0))
            return false;
        double pivot = sqrt(sum);
        L[(size_t)j * n + j] = pivot;
        for (int i = j + 1; i < n; i++) {
            double s = a[(size_t)i * n + j];
            const double* li = L + (size_t)i * n;
            const double* lj = L + (size_t)j * n;
            for (int k = 0; k < j; k++)
                s -= li[k] * lj[k];
            L[(size_t)i * n + j] = s / pivot;
        }
    }
    return true;
}

// Solves L x = b in place (b holds n values).
static void solve_lower(const std::vector<double>& l, int n, double* b)
{
    // Goes downwards: the entries of b before i already hold the solution when row i needs them.
    for (int i = 0; i < n; i++) {
        double s = b[i];
        const double* row = l.data() + (size_t)i * n;
        for (int k = 0; k < i; k++)
            s -= row[k] * b[k];
        b[i] = s / row[i];
    }
}

// Solves L^T x = b in place.
static void solve_upper(const std::vector<double>& l, int n, double* b)
{
    // Goes upwards for the same reason. Column i of L is read as row i of its transpose, so no
    // transposed copy is made.
    for (int i = n - 1; i >= 0; i--) {
        double s = b[i];
        for (int k = i + 1; k < n; k++)
            s -= l[(size_t)k * n + i] * b[k];
        b[i] = s / l[(size_t)i * n + i];
    }
}

// Householder reduction of the symmetric matrix a (n x n, full) to
// tridiagonal form: diagonal d, off-diagonal e (e[i] links i-1 and i);
// a is left holding the orthogonal transform.
static void tridiagonalise(std::vector<double>* matrix, int n, std::vector<double>* diagonal,
                           std::vector<double>* off)
{
    std::vector<double>& d = *diagonal;
    std::vector<double>& e = *off;
    d.assign((size_t)n, 0.0);
    e.assign((size_t)n, 0.0);
    double* a = matrix->data();
    auto at = [a, n](int i, int j) -> double& { return a[(size_t)i * n + j]; };
    // Starts at the last row. Each pass reflects the entries left of the diagonal onto the one
    // next to it, then updates the smaller matrix above, which the next pass takes up.
    for (int i = n - 1; i > 0; i--) {
        int l = i - 1;
        double h = 0, scale = 0;
        if (l > 0) {
            for (int k = 0; k <= l; k++)
                scale += fabs(at(i, k));
            // Nothing lies left of the diagonal, so no reflection is needed. h stays 0, and the
            // accumulation below takes that as the sign to skip this row.
            if (scale == 0) {
                e[i] = at(i, l);
            } else {
                // Dividing by the sum of magnitudes keeps the squares from overflowing or
                // vanishing; e[i] is scaled back below.
                for (int k = 0; k <= l; k++) {
                    at(i, k) /= scale;
                    h += at(i, k) * at(i, k);
                }
                double f = at(i, l);
                // g takes the sign opposite to f so that f - g adds magnitudes and loses no
                // digits. For the entries 3, 4 the scale is 7, f = 4/7 and g = -5/7, so e[i] = -5.
                double g = f >= 0 ? -sqrt(h) : sqrt(h);
                e[i] = scale * g;
                h -= f * g;
                at(i, l) = f - g;
                f = 0;
                for (int j = 0; j <= l; j++) {
                    // Column i keeps the reflection vector divided by h and row i the vector
                    // itself; the accumulation below needs both.
                    at(j, i) = at(i, j) / h;
                    g = 0;
                    // Only the lower triangle is current, so the product of row j with the vector
                    // turns down column j once it has passed the diagonal.
                    for (int k = 0; k <= j; k++)
                        g += at(j, k) * at(i, k);
                    for (int k = j + 1; k <= l; k++)
                        g += at(k, j) * at(i, k);
                    e[j] = g / h;
                    f += e[j] * at(i, j);
                }
                double hh = f / (h + h);
                for (int j = 0; j <= l; j++) {
                    f = at(i, j);
                    e[j] = g = e[j] - hh * f;
                    // Applies the reflection from both sides in one symmetric update, again to the
                    // lower triangle only.
                    for (int k = 0; k <= j; k++)
                        at(j, k) -= f * e[k] + g * at(i, k);
                }
            }
        } else {
            e[i] = at(i, l);
        }
        // d[i] holds h for now; the diagonal itself is collected in the accumulation loop.
        d[i] = h;
    }
    d[0] = 0;
    e[0] = 0;
    // The transform, accumulated row by row (the same sums as column by
    // column, in an order that reads the matrix along its rows).
    std::vector<double> g((size_t)n);
    for (int i = 0; i < n; i++) {
        int l = i - 1;
        // A zero here means that row i had no reflection. The test must come before d[i] is
        // overwritten with the diagonal element.
        if (d[i] != 0) {
            std::fill(g.begin(), g.begin() + (l + 1), 0.0);
            for (int k = 0; k <= l; k++) {
                double aik = at(i, k);
                const double* row = a + (size_t)k * n;
                for (int j = 0; j <= l; j++)
                    g[j] += aik * row[j];
            }
            for (int k = 0; k <= l; k++) {
                double aki = at(k, i);
                double* row = a + (size_t)k * n;
                for (int j = 0; j <= l; j++)
                    row[j] -= g[j] * aki;
            }
        }
        d[i] = at(i, i);
        // Row and column i become those of the identity, so the next pass finds a proper leading
        // block of i + 1 rows to apply its reflection to.
        at(i, i) = 1;
        for (int j = 0; j <= l; j++)
            at(j, i) = at(i, j) = 0;
    }
}

// Eigenvalues (into diagonal) and eigenvectors of the tridiagonal form,
// by the QL method with implicit shifts: matrix holds the transform of
// tridiagonalise transposed (its rows), and then the eigenvectors as
// rows. False when it does not converge.
static bool tridiagonal_eigen(std::vector<double>* diagonal, std::vector<double>* off,
                              std::vector<double>* matrix, int n)
{
    std::vector<double>& d = *diagonal;
    std::vector<double>& e = *off;
    double* z = matrix->data();
    // Shifts the off-diagonal so that e[i] links i and i + 1, the indexing used from here on.
    for (int i = 1; i < n; i++)
        e[i - 1] = e[i];
    e[n - 1] = 0;
    for (int l = 0; l < n; l++) {
        int iterations = 0, m;
        do {
            // Looks for the first link that is negligible beside its two diagonal entries. The
            // block l..m can then be treated alone, and m == l means that d[l] is an eigenvalue.
            for (m = l; m < n - 1; m++) {
                double dd = fabs(d[m]) + fabs(d[m + 1]);
                if (fabs(e[m]) <= 1e-15 * dd)
                    break;
            }
            if (m == l)
                break;
            // Gives up when one eigenvalue would need more than 60 steps.
            if (iterations++ == 60)
                return false;
            double g = (d[l + 1] - d[l]) / (2 * e[l]);
            double r = hypot(g, 1.0);
            // The shift comes from the 2 x 2 block at l, with the sign that makes the denominator
            // larger. For diagonal 2, 2 and link 1, g is 1 and a single step gives the eigenvalues
            // 1 and 3.
            g = d[m] - d[l] + e[l] / (g + (g >= 0 ? r : -r));
            double s = 1, c = 1, p = 0;
            int i;
            bool underflow = false;
            // Rotations run from the bottom of the block up to l, each pushing the one element
            // outside the tridiagonal form a row higher.
            for (i = m - 1; i >= l; i--) {
                double f = s * e[i], b = c * e[i];
                e[i + 1] = r = hypot(f, g);
                // A zero radius splits the block early. The pending shift p is taken off, and the
                // search for a negligible link starts again.
                if (r == 0) {
                    d[i + 1] -= p;
                    e[m] = 0;
                    underflow = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2 * c * b;
                d[i + 1] = g + (p = s * r);
                g = c * r - b;
                double* upper = z + (size_t)(i + 1) * n;
                double* lower = z + (size_t)i * n;
                // The same rotation is applied to the eigenvectors. Because they are stored as
                // rows, it runs over two contiguous stretches of memory.
                for (int k = 0; k < n; k++) {
                    f = upper[k];
                    upper[k] = s * lower[k] + c * f;
                    lower[k] = c * lower[k] - s * f;
                }
            }
            if (underflow)
                continue;
            d[l] -= p;
            e[l] = g;
            e[m] = 0;
        } while (true);
    }
    return true;
}

// Finds the k directions with the largest ratio of spread between characters to spread within
// them. The scatter must hold samples and characters, as both counts are divisors, and k must lie
// between 1 and d.
int scatter_projection(const Scatter& scatter, int k, std::vector<float>* projection)
{
    int d = scatter.d;
    // Sw and Sb, full and symmetric.
    std::vector<double> within((size_t)d * d), between((size_t)d * d);
    double characters = (double)scatter.characters, trace = 0;
    for (int i = 0; i < d; i++)
        for (int j = 0; j <= i; j++) {
            double w = (double)scatter.within[(size_t)i * d + j] / scatter.within_samples;
            double mean_i = scatter.means_sum[i] / characters, mean_j = scatter.means_sum[j] / characters;
            // The mean of the products less the product of the means is the covariance of the
            // character means.
            double b = (double)scatter.means_square[(size_t)i * d + j] / characters - mean_i * mean_j;
            within[(size_t)i * d + j] = within[(size_t)j * d + i] = w;
            between[(size_t)i * d + j] = between[(size_t)j * d + i] = b;
        }
    for (int i = 0; i < d; i++)
        trace += within[(size_t)i * d + i];
    // Without this a feature that never varies within a character would leave Sw singular and the
    // factorisation would fail. With a mean diagonal of 2, each entry grows by 0.02. The trace is
    // summed beforehand so that the additions do not feed into it.
    for (int i = 0; i < d; i++)
        within[(size_t)i * d + i] += REGULARISATION * trace / d;
    // With Sw = L L^T the problem is the eigenproblem of L^-1 Sb L^-T.
    std::vector<double> l;
    if (!cholesky(within, d, &l))
        return -1;
    std::vector<double> column((size_t)d), m((size_t)d * d);
    for (int j = 0; j < d; j++) {  // columns of L^-1 Sb
        for (int i = 0; i < d; i++)
            column[i] = between[(size_t)i * d + j];
        solve_lower(l, d, column.data());
        for (int i = 0; i < d; i++)
            m[(size_t)i * d + j] = column[i];
    }
    for (int i = 0; i < d; i++) {  // rows of (L^-1 Sb) L^-T = L^-1 (L^-1 Sb)^T
        for (int j = 0; j < d; j++)
            column[j] = m[(size_t)i * d + j];
        solve_lower(l, d, column.data());
        // between is overwritten with the transformed matrix; Sb itself is not needed again.
        for (int j = 0; j < d; j++)
            between[(size_t)i * d + j] = column[j];
    }
    for (int i = 0; i < d; i++)  // symmetric up to rounding
        for (int j = 0; j < i; j++)
            between[(size_t)i * d + j] = between[(size_t)j * d + i] =
                (between[(size_t)i * d + j] + between[(size_t)j * d + i]) / 2;
    std::vector<double> values, off;
    tridiagonalise(&between, d, &values, &off);
    // tridiagonalise leaves its transform in columns and tridiagonal_eigen expects it in rows, so
    // the matrix is transposed in place. Running j only below i swaps each pair once.
    for (int i = 0; i < d; i++)
        for (int j = 0; j < i; j++)
            std::swap(between[(size_t)i * d + j], between[(size_t)j * d + i]);
    if (!tridiagonal_eigen(&values, &off, &between, d))
        return -1;
    std::vector<int> order((size_t)d);
    for (int i = 0; i < d; i++)
        order[i] = i;
    // The QL method gives the eigenvalues in no particular order, so indices are sorted, largest
    // ratio first, and each eigenvector stays in its row.
    std::sort(order.begin(), order.end(), [&values](int a, int b) { return values[a] > values[b]; });
    projection->assign((size_t)d * k, 0.0f);
    for (int c = 0; c < k; c++) {  // p = L^-T u
        for (int i = 0; i < d; i++)
            column[i] = between[(size_t)order[c] * d + i];
        // Solving with L^T takes the unit vector u back to feature space, scaled so that p^T Sw p
        // = 1 with the regularised Sw.
        solve_upper(l, d, column.data());
        // The map is stored as d rows of k values: column c is the c-th direction, row i the
        // weights of feature i.
        for (int i = 0; i < d; i++)
            (*projection)[(size_t)i * k + c] = (float)column[i];
    }
    fprintf(stderr, "makeglyphs: %d-dimensional map, ratios %.3g .. %.3g\n", k, values[order[0]],
            values[order[k - 1]]);
    return 0;
}
