"""The libFuzzer targets, each for a fixed budget from its seeds (the fuzz
build under build/fuzz; run one longer by hand for a deeper search)."""

import os
import tempfile

from run_all import Suite

BUDGET_SECONDS = 30
TARGETS = {  # target: extra options
    "tokcore_fuzz": ["-max_len=4096", "-dict=tests/fuzz/tokcore/tokcore.dict"],
    "search_fuzz": ["-max_len=2048"],
    "win32names_fuzz": ["-max_len=512"],
    "tokdiff_fuzz": ["-max_len=4096", "-dict=tests/fuzz/tokcore/tokcore.dict"],
    "optpgen_tokens_fuzz": ["-max_len=4096"],
    "optpgen_grammar_fuzz": ["-max_len=8192", "-dict=tests/fuzz/optpgen_grammar/pgen.dict"],
    "textparsers_fuzz": ["-max_len=4096"],
    "tracerpaths_fuzz": ["-max_len=1024"],
    "nodelore_tokens_fuzz": ["-max_len=4096"],
    "nodes_fuzz": ["-max_len=1024"],
    "analyzer_fuzz": ["-max_len=2048"],
    "cutter_fuzz": ["-max_len=4096"],
    "details_fuzz": ["-max_len=2048"],
    "tokencheck_fuzz": ["-max_len=256"],
    "infobytes_fuzz": ["-max_len=512"],
    "symboltext_fuzz": ["-max_len=1024"],
    "completions_fuzz": ["-max_len=1024"],
    "quirkrules_fuzz": ["-max_len=1024"],
    "boundprobe_fuzz": ["-max_len=512"],
}


def suites(ctx):
    found = []
    fuzz = os.path.join(ctx.variant("fuzz"), "tests", "fuzz")
    for target, options in TARGETS.items():
        exe = os.path.join(fuzz, target)
        seeds = os.path.join(fuzz, target.replace("_fuzz", "") + "-seeds")
        if not os.path.exists(exe):
            continue
        corpus = tempfile.mkdtemp(prefix=target + "-")
        # Crash and slow-unit files go beside the run's corpus, never into the checkout.
        artifacts = os.path.join(corpus, "artifacts") + os.sep
        os.makedirs(artifacts)
        found.append(Suite("fuzz " + target, [exe, "-max_total_time=%d" % BUDGET_SECONDS, "-print_final_stats=1",
                                              "-artifact_prefix=" + artifacts, *options, corpus, seeds],
                           env={"ASAN_OPTIONS": "detect_leaks=0"}))
    return found
