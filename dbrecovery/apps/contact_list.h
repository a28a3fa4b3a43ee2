// The list of people an address book gives, made from the drafts its tables
// gave (contact_decoding.h): deleted rows that only repeat what is known are
// left out.
//
// A deleted person is left out when another person already shows everything
// it holds: the same name, its organisation or the beginning of it (a row cut
// short at the end of its page), and each of its numbers (compared as
// numbers, phone_numbers.h), e-mail addresses (letter case ignored),
// addresses, web addresses and social profiles found on that person too. The
// other person is a live one, or a deleted one that holds at least as much
// (of deleted repeats the most complete is kept).
//
// A deleted person is no person at all when a text of it holds a control
// character or U+FFFD (bytes read out of step); values that show no letter
// or digit ("&", " ") are dropped from it, and when nothing is left it is
// left out too. Live people are never left out, nor changed.
#pragma once

#include <vector>

#include "dbrecovery/apps/contact_decoding.h"

namespace retrivo::dbrecovery {

// Whether everything `person` holds is shown by `other` as well (see above).
[[nodiscard]] bool IsCoveredBy(const PersonDraft& person, const PersonDraft& other);

// Removes the deleted drafts that add nothing; live drafts keep their order
// and come first, the deleted ones kept follow in their order.
void DropRepeatedPeople(std::vector<PersonDraft>& people);

}  // namespace retrivo::dbrecovery
