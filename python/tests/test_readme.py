"""The README's Python blocks run as they stand, each in a folder of its
own."""

import os
import re

import pytest

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def blocks():
    with open(README, encoding="utf-8") as f:
        return re.findall(r"^```python\n(.*?)^```$", f.read(), re.S | re.M)


@pytest.mark.parametrize("code", blocks())
def test_a_readme_block(code, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    if "import pandas" in code:
        pytest.importorskip("pandas", reason="pandas is not installed (Debian: apt-get install python3-pandas)")
    exec(compile(code, README, "exec"), {})
