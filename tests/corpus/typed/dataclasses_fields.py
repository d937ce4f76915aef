"""Dataclasses: fields, defaults, factories, frozen ones and replace()."""

import dataclasses
import datetime
from dataclasses import dataclass, field


@dataclass
class Address:
    street: str
    city: str
    zip_code: str = ""


@dataclass(frozen=True)
class Stamp:
    when: datetime.datetime
    who: str


@dataclass
class Person:
    name: str
    age: int
    address: Address
    emails: list[str] = field(default_factory=list)
    nickname: str | None = None

    def greeting(self) -> str:
        return "Hello, " + self.name

    @property
    def is_adult(self) -> bool:
        return self.age >= 18


def main() -> None:
    home = Address("Main St 1", "Springfield")
    #? home
    person = Person("Ada", 36, home)
    #? person
    #? person.name
    #? person.age
    #? person.address
    #? person.emails
    #? person.address.city
    older = dataclasses.replace(person, age=37)
    #? older
    stamp = Stamp(datetime.datetime(2024, 1, 2), "ada")
    #? stamp
    #? stamp.when
    hello = person.greeting()
    #? hello
    adult = person.is_adult
    #? adult
    fields = dataclasses.fields(person)
    #? fields
    as_dict = dataclasses.asdict(person)
    #? as_dict
    print(older, stamp, hello, adult, len(fields), as_dict)


if __name__ == "__main__":
    main()
