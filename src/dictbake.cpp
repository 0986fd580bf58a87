// The run-wide record and the per-kind names of the three indexes.
#include "dictbake.h"

#include <cstdio>

// Holds the run's single zero-initialised record, with the helpers and table that reach into it:
// output paths grow from its base_path, and each index kind points at its own fields.
RunContext g_run;

RunBudget run_budget(int cpus)
{
    // Two processors give threads and overlap, but not beside.
    return RunBudget{cpus > 1, cpus >= 2, cpus >= 4};
}

int run_output_path(const char* name, char* out, size_t size)
{
    int length = snprintf(out, size, "%s%s", g_run.base_path, name);
    // A length equal to size already means a cut, as the NUL takes one byte.
    return length >= 0 && (size_t)length < size ? 0 : -1;
}

const IndexKindInfo INDEX_KINDS[INDEX_KIND_COUNT] = {
    {"fkindex.txt", "fkindex.tmp", "fkindex.dat", "fktitle.txt", "fktitle.dat", "かな",
     &RunContext::kana_title_base, &RunContext::has_kana},
    {"fhindex.txt", "fhindex.tmp", "fhindex.dat", "fhtitle.txt", "fhtitle.dat", "表記",
     &RunContext::hyoki_title_base, &RunContext::has_hyoki},
    {"faindex.txt", "faindex.tmp", "faindex.dat", "fatitle.txt", "fatitle.dat", "英字",
     &RunContext::alpha_title_base, &RunContext::has_alpha},
};
