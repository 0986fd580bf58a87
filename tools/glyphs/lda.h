// The linear map of the reference data (linear discriminant analysis):
// from the features of the references, the directions along which
// different characters lie far apart compared with the spread of one
// character's references between fonts. Distances measured after the map
// count a font's way of drawing little and a different character much.
//
//   Sw  the spread within characters: sum of (x - mean of its character)
//       (x - mean)^T over every reference x, divided by their number
//   Sb  the spread between characters: the same over the character means
//       around their mean, divided by the number of characters
//   the map P: the k directions p with the largest p^T Sb p under
//       p^T Sw p = 1 (Sw with a little of its mean diagonal added, so that
//       directions no reference varies in do not grow without bound)
#ifndef DICTBAKE_TOOLS_GLYPHS_LDA_H
#define DICTBAKE_TOOLS_GLYPHS_LDA_H

#include <vector>

struct Scatter {
    int d;
    std::vector<float> within;        // d x d, lower triangle
    std::vector<float> means_square;  // sum of mean mean^T, lower triangle
    std::vector<double> means_sum;    // sum of means
    long long within_samples;
    long long characters;
};

void scatter_init(Scatter* scatter, int d);

// Adds one character: count vectors of d values, one after the other, the
// first references of them its references (which make its mean) and the
// rest perturbed copies of them. Its spread counts in Sw when spread is
// set, its mean in Sb when mean is: each is known long before every
// character has given it, and the sums cost the most of the build.
void scatter_add_character(Scatter* scatter, const float* vectors, int count, int references,
                           bool spread, bool mean);

void scatter_merge(Scatter* into, const Scatter& from);

// The map: d x k values, row-major (row i holds feature i's share of each
// of the k dimensions), the most discriminating dimension first. 0, or -1
// when the spread cannot be solved.
int scatter_projection(const Scatter& scatter, int k, std::vector<float>* projection);

#endif
