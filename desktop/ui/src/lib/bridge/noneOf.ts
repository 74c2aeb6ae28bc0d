// A compile-time check that a set of names is empty: `true` when it is, else
// the names themselves, so assigning `true` fails and the error lists them.
// (The mapped type keeps the compiler from showing an alias in their place.)
export type NoneOf<Names> = [Names] extends [never] ? true : { [N in Names & string]: N }[Names & string];
