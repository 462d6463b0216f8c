// Customers and sellers of a sale: the quick-registration form (its labels per person type, its checks and
// the request it sends), the customers list kept in pt-BR name order, and the offline changes of a sale's
// customer and seller. No React, no server: the operations and the components call these.
import type { CreatePosCustomerBody } from '../../core/api/types';
import type { Customer, Person, Sale } from '../frame/types';
import { checkDocument } from './taxDocument';

export type PersonType = 'INDIVIDUAL' | 'BUSINESS';

export const PERSON_TYPES: readonly { value: PersonType; label: string }[] = [
  { value: 'INDIVIDUAL', label: 'Pessoa física' },
  { value: 'BUSINESS', label: 'Pessoa jurídica' },
];

export const NO_CUSTOMER_LABEL = 'Consumidor não identificado';
export const NO_SELLER_LABEL = 'Sem vendedor';
export const REGISTRATION_OFFLINE_MESSAGE = 'O cadastro de clientes exige conexão com o servidor.';
export const REGISTRATION_OFFLINE_HINT = 'O cadastro de clientes exige conexão com o servidor';
export const REGISTRATION_HINT = 'Cadastrar cliente';
export const NO_COMPANY_MESSAGE = 'A empresa do terminal não foi identificada.';
export const NO_CUSTOMER_IN_ANSWER_MESSAGE = 'O servidor não devolveu o cliente cadastrado.';

export function registeredMessage(name: string): string {
  return `Cliente ${name} cadastrado com sucesso.`;
}

/** The dialog's fields as typed (untrimmed). */
export interface CustomerForm {
  personType: PersonType;
  name: string;
  legalName: string;
  document: string;
  phone: string;
  email: string;
}

export type CustomerField = Exclude<keyof CustomerForm, 'personType'>;

export function emptyCustomerForm(): CustomerForm {
  return { personType: 'INDIVIDUAL', name: '', legalName: '', document: '', phone: '', email: '' };
}

/** Length limits of the form's fields; `min` only where the field is required. */
export const FIELD_LIMITS: Record<CustomerField, { min?: number; max: number }> = {
  name: { min: 2, max: 200 },
  legalName: { min: 2, max: 200 },
  document: { max: 18 },
  phone: { max: 30 },
  email: { max: 254 },
};

export interface FieldText {
  label: string;
  placeholder: string;
}

/** Labels and placeholders of the form for a person type (the list relabels the form). */
export function fieldTexts(personType: PersonType): Record<CustomerField, FieldText> {
  const business = personType === 'BUSINESS';
  return {
    name: business
      ? { label: 'Nome fantasia', placeholder: 'Nome usado nas vendas' }
      : { label: 'Nome completo', placeholder: 'Nome e sobrenome' },
    legalName: { label: 'Razão social', placeholder: 'Razão social da empresa' },
    document: business
      ? { label: 'CNPJ', placeholder: '00.000.000/0000-00' }
      : { label: 'CPF', placeholder: '000.000.000-00' },
    phone: { label: 'WhatsApp', placeholder: '(00) 00000-0000' },
    email: { label: 'E-mail', placeholder: 'cliente@exemplo.com.br' },
  };
}

// The address form an e-mail field accepts (the HTML standard's "valid e-mail address").
const EMAIL = /^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$/;

export interface FormProblem {
  field: CustomerField;
  message: string;
}

/** The refusal of a typed document: a CPF for an individual, a CNPJ for a business, with valid check digits. */
function documentProblem(typed: string, business: boolean, label: string): string | null {
  if (typed === '') return null;
  const check = checkDocument(typed);
  const expected = business ? 'CNPJ' : 'CPF';
  if (check.ok && check.kind === expected) return null;
  if (!check.ok && check.message.startsWith(expected)) return check.message;
  return `${label}: informe os ${business ? 14 : 11} dígitos do ${expected}.`;
}

/**
 * The first field the form refuses, in screen order, or null. These are the form's own limits (required,
 * lengths, the e-mail's form) and the document's check digits. The name must fit once trimmed,
 * since the trimmed name is what is sent; a legal name typed as blanks is allowed, the name stands in for it.
 */
export function customerFormProblem(form: CustomerForm): FormProblem | null {
  const texts = fieldTexts(form.personType);
  const outside = (field: CustomerField, value: string): FormProblem | null => {
    const { min, max } = FIELD_LIMITS[field];
    const { label } = texts[field];
    if (min !== undefined && (value.length < min || value.length > max)) {
      return { field, message: `${label}: informe de ${min} a ${max} caracteres.` };
    }
    if (value.length > max) return { field, message: `${label}: no máximo ${max} caracteres.` };
    return null;
  };
  const business = form.personType === 'BUSINESS';
  const problem = outside('name', form.name.trim())
    ?? (business ? outside('legalName', form.legalName) : null)
    ?? outside('document', form.document)
    ?? outside('phone', form.phone)
    ?? outside('email', form.email);
  if (problem) return problem;
  const documentRefusal = documentProblem(form.document.trim(), business, texts.document.label);
  if (documentRefusal) return { field: 'document', message: documentRefusal };
  const email = form.email.trim();
  if (email && !EMAIL.test(email)) {
    return { field: 'email', message: `${texts.email.label}: informe um endereço válido, como cliente@exemplo.com.br.` };
  }
  return null;
}

/**
 * The body of the register call: trimmed values, empty optional ones left out, and for a business its
 * trade name (the name) and legal name (the typed one, or the name when it is blank).
 */
export function newCustomerRequest(form: CustomerForm, companyId: string): CreatePosCustomerBody {
  const personType: PersonType = form.personType === 'BUSINESS' ? 'BUSINESS' : 'INDIVIDUAL';
  const name = form.name.trim();
  const optional = (value: string) => value.trim() || undefined;
  const body: CreatePosCustomerBody = { companyId: companyId.trim(), personType, name };
  const typed = optional(form.document);
  if (typed) {
    const check = checkDocument(typed);
    body.document = check.ok ? check.formatted : typed;
  }
  if (personType === 'BUSINESS') {
    body.legalName = optional(form.legalName) ?? name;
    body.tradeName = name;
  }
  const email = optional(form.email);
  if (email) body.email = email;
  const phone = optional(form.phone);
  if (phone) body.phone = phone;
  return body;
}

const collator = new Intl.Collator('pt-BR');

/** The customers by name in pt-BR collation order (a new list; equal names keep their order). */
export function sortCustomers(customers: readonly Customer[]): Customer[] {
  return [...customers].sort((a, b) => collator.compare(a.name ?? '', b.name ?? ''));
}

/** The list with the customer in it (replacing an entry with the same id), sorted by name. */
export function withCustomer(customers: readonly Customer[], customer: Customer): Customer[] {
  return sortCustomers([...customers.filter((entry) => entry.id !== customer.id), customer]);
}

/** A customer as the selector lists it: its name, then " · " and the document when it has one. */
export function customerOptionLabel(customer: Customer): string {
  const document = typeof customer.document === 'string' ? customer.document.trim() : '';
  return document ? `${customer.name} · ${document}` : customer.name;
}

/** The selector's entries: the list, plus the sale's own customer when the list does not hold it. */
export function customerOptions(customers: readonly Customer[], current: Customer | null | undefined): Customer[] {
  if (!current?.id || customers.some((entry) => entry.id === current.id)) return [...customers];
  return [current, ...customers];
}

/** Likewise for sellers. */
export function sellerOptions(sellers: readonly Person[], current: Person | null | undefined): Person[] {
  if (!current?.id || sellers.some((entry) => entry.id === current.id)) return [...sellers];
  return [current, ...sellers];
}

/** Offline: the sale with the list's customer of that id, or without customer ("" or an unknown id). */
export function saleWithCustomer(sale: Sale, customers: readonly Customer[], customerId: string): Sale {
  const { customer: _previous, ...rest } = sale;
  const chosen = customerId ? customers.find((entry) => entry.id === customerId) : undefined;
  return chosen ? { ...rest, customer: chosen } : rest;
}

/** Offline: the sale with the list's seller of that id as its only seller, or with none. */
export function saleWithSeller(sale: Sale, sellers: readonly Person[], sellerId: string): Sale {
  const chosen = sellerId ? sellers.find((entry) => entry.id === sellerId) : undefined;
  return { ...sale, sellers: chosen ? [{ seller: { id: chosen.id, name: chosen.name } }] : [] };
}
