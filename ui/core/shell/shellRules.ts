// Rules of the terminal shell's header.

/** The first letter of the operator's name in upper case (the badge the operator button shows before the name). */
export function operatorInitial(name: string | null | undefined): string {
  return (name ?? '').charAt(0).toLocaleUpperCase('pt-BR');
}
