import { describe, expect, it } from 'vitest';
import type { Customer } from '../frame/types';
import { saleFixture } from '../testing/fixtures';
import {
  customerFormProblem,
  customerOptionLabel,
  emptyCustomerForm,
  fieldTexts,
  newCustomerRequest,
  saleWithCustomer,
  saleWithSeller,
  sortCustomers,
  withCustomer,
  type CustomerForm,
} from './customerRules';

const form = (change: Partial<CustomerForm>): CustomerForm => ({ ...emptyCustomerForm(), ...change });

describe('new customer request', () => {
  it.each<[string, Partial<CustomerForm>, object]>([
    ['an individual: trimmed values, empty optional ones left out, no legal or trade name',
      { name: '  Maria da Silva ', document: ' ', email: '', phone: '  ', legalName: 'ignorada' },
      { companyId: 'c-1', personType: 'INDIVIDUAL', name: 'Maria da Silva' }],
    ['an individual with every optional field',
      { name: 'João', document: ' 123.456.789-09 ', phone: ' (11) 98888-7777', email: ' joao@exemplo.com.br ' },
      { companyId: 'c-1', personType: 'INDIVIDUAL', name: 'João', document: '123.456.789-09', email: 'joao@exemplo.com.br', phone: '(11) 98888-7777' }],
    ['a business: its name is the trade name, the typed legal name is sent',
      { personType: 'BUSINESS', name: ' Padaria Pão Quente ', legalName: ' Pão Quente Alimentos Ltda ', document: '12.345.678/0001-95' },
      { companyId: 'c-1', personType: 'BUSINESS', name: 'Padaria Pão Quente', document: '12.345.678/0001-95', legalName: 'Pão Quente Alimentos Ltda', tradeName: 'Padaria Pão Quente' }],
    ['a document typed as bare digits is sent with its punctuation',
      { personType: 'BUSINESS', name: 'Sol', legalName: 'Sol Ltda', document: '11222333000181' },
      { companyId: 'c-1', personType: 'BUSINESS', name: 'Sol', document: '11.222.333/0001-81', legalName: 'Sol Ltda', tradeName: 'Sol' }],
    ['a business whose legal name is blanks: the name stands in for it',
      { personType: 'BUSINESS', name: 'Mercadinho Sol', legalName: '    ' },
      { companyId: 'c-1', personType: 'BUSINESS', name: 'Mercadinho Sol', legalName: 'Mercadinho Sol', tradeName: 'Mercadinho Sol' }],
    ['an unknown person type is sent as an individual',
      { personType: 'OTHER' as never, name: 'Ana' },
      { companyId: 'c-1', personType: 'INDIVIDUAL', name: 'Ana' }],
  ])('%s', (_case, typed, body) => {
    const request = newCustomerRequest(form(typed), ' c-1 ');
    expect(request).toEqual(body);
    expect(Object.keys(request)).toEqual(Object.keys(body));
  });
});

describe('registration form checks', () => {
  const long = (n: number) => 'a'.repeat(n);
  it.each<[string, Partial<CustomerForm>, string | null, string | null]>([
    ['a filled individual', { name: 'Maria' }, null, null],
    ['a business with a legal name of blanks', { personType: 'BUSINESS', name: 'Sol', legalName: '   ' }, null, null],
    ['limits reached exactly', { name: long(200), document: '  111.444.777-35  ', phone: long(30), email: `${long(242)}@exemplo.com` }, null, null],
    ['an empty name', { name: '' }, 'name', 'Nome completo: informe de 2 a 200 caracteres.'],
    ['a name of one letter inside blanks', { name: '  a  ' }, 'name', 'Nome completo: informe de 2 a 200 caracteres.'],
    ['a business name too long', { personType: 'BUSINESS', name: long(201), legalName: 'Sol Ltda' }, 'name', 'Nome fantasia: informe de 2 a 200 caracteres.'],
    ['a business without legal name', { personType: 'BUSINESS', name: 'Sol' }, 'legalName', 'Razão social: informe de 2 a 200 caracteres.'],
    ['an individual ignores the legal name', { name: 'Ana', legalName: long(300) }, null, null],
    ['a CNPJ too long', { personType: 'BUSINESS', name: 'Sol', legalName: 'Sol Ltda', document: long(19) }, 'document', 'CNPJ: no máximo 18 caracteres.'],
    ['a CPF whose check digits fail', { name: 'Ana', document: '123.456.789-00' }, 'document', 'CPF inválido: confira os dígitos.'],
    ['a CPF of repeated digits', { name: 'Ana', document: '111.111.111-11' }, 'document', 'CPF inválido: confira os dígitos.'],
    ['a CNPJ for an individual', { name: 'Ana', document: '11.222.333/0001-81' }, 'document', 'CPF: informe os 11 dígitos do CPF.'],
    ['a CPF for a business', { personType: 'BUSINESS', name: 'Sol', legalName: 'Sol Ltda', document: '111.444.777-35' }, 'document', 'CNPJ: informe os 14 dígitos do CNPJ.'],
    ['a CNPJ whose check digits fail', { personType: 'BUSINESS', name: 'Sol', legalName: 'Sol Ltda', document: '11.222.333/0001-82' }, 'document', 'CNPJ inválido: confira os dígitos.'],
    ['a phone too long', { name: 'Ana', phone: long(31) }, 'phone', 'WhatsApp: no máximo 30 caracteres.'],
    ['an e-mail too long', { name: 'Ana', email: `${long(243)}@exemplo.com` }, 'email', 'E-mail: no máximo 254 caracteres.'],
    ['an e-mail without @', { name: 'Ana', email: 'ana.exemplo.com' }, 'email', 'E-mail: informe um endereço válido, como cliente@exemplo.com.br.'],
  ])('%s', (_case, typed, field, message) => {
    const problem = customerFormProblem(form(typed));
    expect(problem).toEqual(field === null ? null : { field, message });
  });
});

describe('form texts follow the person type', () => {
  it.each([
    ['INDIVIDUAL', 'Nome completo', 'Nome e sobrenome', 'CPF', '000.000.000-00'],
    ['BUSINESS', 'Nome fantasia', 'Nome usado nas vendas', 'CNPJ', '00.000.000/0000-00'],
  ] as const)('%s', (personType, nameLabel, namePlaceholder, documentLabel, documentPlaceholder) => {
    const texts = fieldTexts(personType);
    expect(texts.name).toEqual({ label: nameLabel, placeholder: namePlaceholder });
    expect(texts.document).toEqual({ label: documentLabel, placeholder: documentPlaceholder });
  });
});

describe('customers list', () => {
  const named = (id: string, name: string, document?: string): Customer => ({ id, name, document });

  it('sorts by name in pt-BR collation: accents and case do not push a name to the end', () => {
    const names = sortCustomers(['Zélia', 'Érico', 'ana', 'Eduardo', 'Ângela', 'Bruno'].map((name, i) => named(`c${i}`, name)))
      .map((customer) => customer.name);
    expect(names).toEqual(['ana', 'Ângela', 'Bruno', 'Eduardo', 'Érico', 'Zélia']);
  });

  it('a registered customer enters in order and replaces the entry with its id', () => {
    const list = [named('1', 'Bruno'), named('2', 'Carla')];
    expect(withCustomer(list, named('3', 'Álvaro')).map((c) => c.id)).toEqual(['3', '1', '2']);
    expect(withCustomer(list, named('2', 'Aline')).map((c) => [c.id, c.name])).toEqual([['2', 'Aline'], ['1', 'Bruno']]);
    expect(list.map((c) => c.id)).toEqual(['1', '2']);
  });

  it.each<[Customer, string]>([
    [named('1', 'Maria', '123.456.789-09'), 'Maria · 123.456.789-09'],
    [named('2', 'Sol Ltda'), 'Sol Ltda'],
    [{ id: '3', name: 'José', document: null }, 'José'],
    [named('4', 'Ana', '  '), 'Ana'],
  ])('option of %o reads %s', (customer, label) => {
    expect(customerOptionLabel(customer)).toBe(label);
  });
});

describe('offline choices on the sale', () => {
  const customers: Customer[] = [{ id: 'cli-1', name: 'Maria', document: '123' }];
  const sellers = [{ id: 'ven-1', name: 'Paulo Vendedor', role: 'SELLER' }];

  it.each<[string, string, Customer | undefined]>([
    ['a known customer', 'cli-1', customers[0]],
    ['"Consumidor não identificado"', '', undefined],
    ['an id not in the list', 'cli-x', undefined],
  ])('customer: %s', (_case, id, expected) => {
    const sale = saleWithCustomer(saleFixture({ customer: { id: 'old', name: 'Antigo' } }), customers, id);
    expect(sale.customer).toEqual(expected);
    expect('customer' in sale).toBe(expected !== undefined);
  });

  it.each<[string, string, object[]]>([
    ['a known seller, as {id, name}', 'ven-1', [{ seller: { id: 'ven-1', name: 'Paulo Vendedor' } }]],
    ['"Sem vendedor"', '', []],
    ['an id not in the list', 'ven-x', []],
  ])('seller: %s', (_case, id, expected) => {
    const sale = saleWithSeller(saleFixture({ sellers: [{ seller: { id: 'old', name: 'Antigo' } }] }), sellers, id);
    expect(sale.sellers).toEqual(expected);
  });
});
