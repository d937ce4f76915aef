"""A gradebook: students' marks summarised with comprehensions over
nested records, lambdas passed to sorting and grouping helpers."""

import dataclasses
import functools
import itertools
import statistics
from typing import Callable


@dataclasses.dataclass
class Mark:
    course: str
    score: float
    weight: float = 1.0


@dataclasses.dataclass
class Student:
    name: str
    marks: list[Mark]
    email: str = ""

    def average(self) -> float:
        return statistics.fmean(m.score for m in self.marks)


def rank(students: list[Student], key: Callable[[Student], float]) -> list[Student]:
    return sorted(students, key=key, reverse=True)


def roster() -> list[Student]:
    return [
        Student("ada", [Mark("math", 91.0), Mark("art", 78.0, 0.5)], "ada@example.invalid"),
        Student("bo", [Mark("math", 64.0), Mark("music", 88.0)]),
        Student("cy", [Mark("art", 95.0)]),
    ]


def main() -> None:
    students = roster()
    #? [s.$name.title() for s in students]
    #? [m.$course for s in students for m in s.marks]
    #? [m for s in students for m in s.$marks if m.score > 70]
    #? [m for s in students for m in s.marks if m.$score > 70]
    #? [(s.name, m.$weight) for s in students for m in s.marks]
    passed = [s for s in students if all(m.score >= 60 for m in s.marks)]
    #? passed
    #? passed[0]
    averages = {s.name: s.average() for s in students}
    #? averages
    #? {name.$capitalize(): avg for name, avg in averages.items()}
    #? {name: avg.$is_integer() for name, avg in averages.items()}
    courses = {m.course for s in students for m in s.marks}
    #? courses
    #? sorted({c.$upper() for c in courses})
    scores = (m.score for s in students for m in s.marks)
    #? scores
    best = max(students, key=lambda s: s.average())
    #? best
    #? rank(students, lambda s: s.$average())
    #? rank(students, key=lambda st: len(st.$marks))
    #? functools.reduce(lambda acc, s: acc + len(s.$marks), students, 0)
    #? list(map(lambda s: s.$email or s.name, students))
    ordered = sorted((m for s in students for m in s.marks), key=lambda m: m.course)
    #? ordered
    for course, group in itertools.groupby(ordered, key=lambda m: m.course):
        #? [g.$score for g in group]
        print(course)
    emails = [e for s in students if (e := s.email)]
    #? emails
    #? e
    top = next((s for s in students if s.average() > 90), None)
    #? top
    initials = "".join(s.name[0] for s in students)
    #? initials
    #? [word.$ljust(5) for word in initials]
    print(passed, averages, courses, list(scores), best, ordered, emails, top)


if __name__ == "__main__":
    main()
